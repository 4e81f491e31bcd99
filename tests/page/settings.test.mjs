// The settings panel: the two check boxes, the site address form, the extra game folders and the
// tray menu's switch of automatic upload.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./lib/harness.mjs";
import { SIGNED_IN, overview, overviewFile, quietBridge } from "./lib/records.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

const checked = (p, id) => p.page.evaluate((i) => document.getElementById(i).checked, id);
const hint = (p) => p.page.evaluate(() => {
  const h = document.getElementById("tray-hint");
  return h.hidden ? null : h.innerText;
});

test("a settings box that the program refuses returns to its state", async () => {
  for (const [box, command, setting] of [
    ["auto-upload", "set_auto_upload", { autoUpload: true }],
    ["start-at-login", "set_start_at_login", { background: { startAtLogin: true } }],
  ]) {
    const bridge = quietBridge(setting).fail(command, "Couldn't save settings: disk full");
    const p = await openPage(browser, bridge);
    await p.ready();
    assert.equal(await checked(p, box), true);
    await p.click(`#${box}`);
    await p.untilText("#message", "Couldn't save settings: disk full");
    assert.deepEqual(bridge.argsOf(command), [{ enabled: false }]);
    assert.equal(await checked(p, box), true, box);
    assert.equal((await p.message()).level, "bad");

    // Accepted, the box keeps the new state and a second click sends the other one.
    bridge.answer(command, null);
    await p.click(`#${box}`);
    await bridge.waitForCall(command, 2);
    await p.click(`#${box}`);
    await bridge.waitForCall(command, 3);
    assert.deepEqual(bridge.argsOf(command).slice(1), [{ enabled: false }, { enabled: true }]);
    assert.equal(await checked(p, box), true);
    await p.close();
  }
});

test("the tray hint and the start-up label follow the tray and automatic upload", async () => {
  const bridge = quietBridge({ background: { closesToTray: true } }).answer("set_auto_upload", null);
  const p = await openPage(browser, bridge);
  await p.ready();
  assert.equal(await p.text("#start-at-login-label"), "Start with your computer, in the tray, so uploads happen whenever you play");
  assert.equal(await hint(p), null);
  await p.click("#auto-upload");
  await bridge.waitForCall("set_auto_upload");
  await p.until(() => !document.getElementById("tray-hint").hidden);
  assert.equal(
    await hint(p),
    "Closing this window keeps the uploader running in the tray, so it carries on uploading. Right-click its icon to quit.",
  );
  await p.click("#auto-upload");
  await p.until(() => document.getElementById("tray-hint").hidden);
  await p.close();

  const q = await openPage(browser, quietBridge({ autoUpload: true }));
  await q.ready();
  assert.equal(await q.text("#start-at-login-label"), "Start with your computer");
  assert.equal(await hint(q), null);
  await q.close();
});

test("the tray menu's switch redraws the settings, putting back the stored site address", async () => {
  const bridge = quietBridge({ background: { closesToTray: true }, serverUrl: "https://brondal.example" });
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.click("#advanced");
  await p.page.fill("#server-url", "https://half.typed");
  assert.equal(await p.emit("auto-upload-changed", true), 1);
  assert.equal(await checked(p, "auto-upload"), true);
  assert.notEqual(await hint(p), null);
  assert.equal(await p.page.inputValue("#server-url"), "https://brondal.example");
  await p.close();
});

test("a saved site address reloads the account and the list; a refused one keeps the typed text", async () => {
  const stored = overview([overviewFile()], { serverUrl: "https://other.example" });
  const bridge = quietBridge().answer("set_server_url", stored);
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.click("#advanced");
  await p.page.fill("#server-url", "https://other.example/");
  bridge.answer("get_overview", stored).answer("get_account", SIGNED_IN);
  const before = bridge.calls.length;
  await p.click('#server-form button[type="submit"]');
  await bridge.waitForCall("preview", 2);
  assert.deepEqual(bridge.argsOf("set_server_url"), [{ url: "https://other.example/" }]);
  assert.deepEqual(bridge.names().slice(before), ["set_server_url", "get_account", "get_overview", "preview"]);
  assert.deepEqual(await p.message(), { hidden: false, level: "good", text: "Site address saved." });
  assert.equal(await p.page.inputValue("#server-url"), "https://other.example");
  assert.equal(await p.text("#account"), "Thrall#1234 My data Sign out");
  assert.equal(p.page.url(), "https://app.brondal.test/index.html", "the form never navigates");

  bridge.fail("set_server_url", "The site address must start with https://");
  await p.page.fill("#server-url", "ftp://nope.example");
  await p.click('#server-form button[type="submit"]');
  await p.untilText("#message", "The site address must start with https://");
  assert.equal(await p.page.inputValue("#server-url"), "ftp://nope.example");
  assert.equal(bridge.count("get_account"), 2);
  await p.close();
});

test("game folders are added through the picker and removed by their text", async () => {
  const folder = `/games/World of "Warcraft" & <more>`;
  const added = overview([], { extraFolders: [folder] });
  const bridge = quietBridge().answer("dialog|open", null).answer("add_folder", added);
  const p = await openPage(browser, bridge);
  await p.ready();
  assert.equal(await p.page.evaluate(() => document.getElementById("extra-folders").innerHTML), "");

  await p.click("#add-folder");
  await bridge.waitForCall("dialog|open");
  assert.deepEqual(bridge.argsOf("dialog|open"), [
    { options: { directory: true, title: "Choose your World of Warcraft folder" } },
  ]);
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(bridge.count("add_folder"), 0, "a cancelled picker adds nothing");

  bridge.answer("dialog|open", folder).answer("get_overview", added);
  await p.click("#add-folder");
  await bridge.waitForCall("preview", 2);
  assert.deepEqual(bridge.argsOf("add_folder"), [{ path: folder }]);
  await p.click("#advanced");
  assert.equal(await p.text("#extra-folders"), `${folder} Remove`);

  bridge.answer("remove_folder", overview()).answer("get_overview", overview());
  await p.click("[data-remove-folder]");
  await bridge.waitForCall("preview", 3);
  assert.deepEqual(bridge.argsOf("remove_folder"), [{ path: folder }]);
  await p.until(() => document.getElementById("extra-folders").children.length === 0);

  bridge.fail("add_folder", "Couldn't save settings: disk full");
  await p.click("#add-folder");
  await p.untilText("#message", "Couldn't save settings: disk full");
  await p.close();
});

test("the site address's message stands below its form, and the next message goes back to the top, leaving one message", async () => {
  const bridge = quietBridge().answer("set_server_url", overview([], { serverUrl: "https://other.example" }));
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.click("#advanced");
  await p.page.fill("#server-url", "https://other.example/");
  await p.click('#server-form button[type="submit"]');
  await p.untilText("#message", "Site address saved.");
  const areas = () =>
    p.page.evaluate(() =>
      ["message-area", "server-message-area"].map((id) =>
        [...document.getElementById(id).children].map((s) => ({ message: s.id === "message", hidden: s.hidden, text: s.innerText })),
      ),
    );
  assert.deepEqual(await areas(), [[{ message: false, hidden: true, text: "" }], [{ message: true, hidden: false, text: "Site address saved." }]]);

  await p.emit("auto-upload", { paths: [], result: null, error: "timeout" });
  await p.untilText("#message", "Auto-upload failed: timeout");
  assert.deepEqual(await areas(), [[{ message: true, hidden: false, text: "Auto-upload failed: timeout" }], [{ message: false, hidden: true, text: "" }]]);
  assert.equal(await p.page.evaluate(() => document.querySelectorAll("#message").length), 1);
  await p.close();
});
