// The update banner: one check at start, another every six hours, the first offered version kept,
// and the install's refusal shown.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./lib/harness.mjs";
import { quietBridge } from "./lib/records.mjs";

const SIX_HOURS = 6 * 60 * 60 * 1000;

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

const banner = (p) =>
  p.page.evaluate(() => {
    const b = document.getElementById("update");
    return b.hidden ? null : b.innerText.replace(/\s+/g, " ").trim();
  });

test("no update, no banner; an update's notes are optional", async () => {
  for (const [answer, shown] of [
    [null, null],
    [{ version: "0.4.0", notes: null }, "Version 0.4.0 is available. Update and restart"],
    [{ version: "0.4.0", notes: "" }, "Version 0.4.0 is available. Update and restart"],
    [
      { version: `0.4.0<img src=x onerror="window.pwned=1">`, notes: `Faster <b>uploads</b> & "fixes"` },
      `Version 0.4.0<img src=x onerror="window.pwned=1"> is available. Faster <b>uploads</b> & "fixes" Update and restart`,
    ],
  ]) {
    const p = await openPage(browser, quietBridge().answer("check_for_update", answer));
    await p.ready();
    if (shown !== null) await p.until(() => !document.getElementById("update").hidden);
    assert.equal(await banner(p), shown);
    assert.equal(await p.page.evaluate(() => document.querySelectorAll("#update img, #update b:not(:first-child)").length), 0);
    await p.close();
  }
});

test("the check runs again every six hours and the first offered version stays", async () => {
  const bridge = quietBridge();
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.page.clock.runFor(SIX_HOURS - 1000);
  assert.equal(bridge.count("check_for_update"), 1);

  bridge.answer("check_for_update", { version: "0.4.0", notes: "First" });
  await p.page.clock.runFor(1000);
  await bridge.waitForCall("check_for_update", 2);
  await p.until(() => !document.getElementById("update").hidden);

  bridge.answer("check_for_update", { version: "0.5.0", notes: "Second" });
  await p.page.clock.runFor(SIX_HOURS);
  await bridge.waitForCall("check_for_update", 3);
  bridge.fail("check_for_update", "Couldn't check for updates: offline");
  await p.page.clock.runFor(SIX_HOURS);
  await bridge.waitForCall("check_for_update", 4);
  bridge.answer("check_for_update", null);
  await p.page.clock.runFor(SIX_HOURS);
  await bridge.waitForCall("check_for_update", 5);
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(await banner(p), "Version 0.4.0 is available. First Update and restart");
  assert.equal((await p.message()).hidden, true, "a failed check shows nothing");
  assert.ok(p.warnings.includes("Couldn't check for updates: offline"), "but goes to the console");
  await p.close();
});

test("an install that the program refuses gives the button back and shows why", async () => {
  const bridge = quietBridge().answer("check_for_update", { version: "0.4.0", notes: null });
  const install = bridge.hold("install_update");
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.until(() => !document.getElementById("update").hidden);
  await p.click("#install-update");
  await bridge.waitForCall("install_update");
  const button = () => p.page.evaluate(() => [document.getElementById("install-update").innerText, document.getElementById("install-update").disabled]);
  assert.deepEqual(await button(), ["Updating…", true]);
  install.refuse("Wait for the upload to finish, then update.");
  await p.untilText("#message", "Wait for the upload to finish, then update.");
  assert.deepEqual(await button(), ["Update and restart", false]);
  assert.equal((await p.message()).level, "bad");

  bridge.fail("install_update", "There's no update to install.");
  await p.click("#install-update");
  await p.untilText("#message", "There's no update to install.");
  assert.equal(bridge.count("install_update"), 2);
  await p.close();
});

test("release notes keep their lines, as text", async () => {
  const notes = "Faster uploads.\nFixes:\r\n- the tray <b>icon</b>\r- long paths";
  const p = await openPage(browser, quietBridge().answer("check_for_update", { version: "0.4.0", notes }));
  await p.ready();
  await p.until(() => !document.getElementById("update").hidden);
  const shown = await p.page.evaluate(() => {
    const block = document.querySelector("#update b").nextElementSibling;
    return { lines: block.innerText.split("\n"), markup: block.children.length };
  });
  assert.deepEqual(shown, { lines: ["Faster uploads.", "Fixes:", "- the tray <b>icon</b>", "- long paths"], markup: 0 });
  await p.close();
});
