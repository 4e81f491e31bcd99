// The account area and the browser sign-in: the panel, copying the link, cancel, failures, sign-out.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./lib/harness.mjs";
import { SIGNED_IN, SIGNED_OUT, character, overviewFile, previewFile, quietBridge } from "./lib/records.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

const SIGN_IN_URL = `https://brondal.example/link/authorize?port=4711&state=a"b'c&challenge=<x>`;
const PANEL =
  "Your browser opened the Brondal site. Sign in with Battle.net there and press Approve. " +
  "Waiting for the browser… Browser didn't open? Copy the link and open it in your browser on this computer. Cancel";

test("the account area has three forms", async () => {
  for (const [account, shown] of [
    [SIGNED_IN, "Thrall#1234 My data Sign out"],
    [{ signedIn: true, battletag: null, offline: true }, "Signed in (site unreachable) My data Sign out"],
    [{ signedIn: true, battletag: "", offline: false }, "Signed in My data Sign out"],
    [{ signedIn: false, battletag: null, offline: true }, "Sign in with Battle.net"],
    [{ signedIn: true, battletag: `<img src=x onerror="window.pwned=1">`, offline: false }, `<img src=x onerror="window.pwned=1"> My data Sign out`],
  ]) {
    const p = await openPage(browser, quietBridge({ account }));
    await p.ready();
    assert.equal(await p.text("#account"), shown);
    await p.close();
  }
});

test("a sign-in shows the panel, copies the link, then draws the signed-in account and the preview", async () => {
  const file = overviewFile();
  const bridge = quietBridge({ files: [file], previewFiles: [previewFile(file, [character()])] });
  const p = await openPage(browser, bridge);
  await p.ready();
  bridge.answer("sign_in_start", SIGN_IN_URL);
  const finish = bridge.hold("sign_in_finish");
  await p.click("#sign-in-button");
  await bridge.waitForCall("sign_in_finish");
  await p.until(() => !document.getElementById("sign-in").hidden);
  assert.equal(await p.text("#sign-in"), PANEL);
  assert.equal(await p.page.evaluate(() => document.getElementById("sign-in-button").disabled), true);

  await p.click("#sign-in-copy");
  await p.untilText("#sign-in-copy", "Copied");
  assert.equal(await p.page.evaluate(() => navigator.clipboard.readText()), SIGN_IN_URL);

  bridge.answer("get_account", SIGNED_IN);
  const before = bridge.calls.length;
  finish.release("Thrall#1234");
  await bridge.waitForCall("preview", 2);
  await p.until(() => document.getElementById("sign-in").hidden);
  assert.deepEqual(bridge.names().slice(before), ["get_account", "preview"]);
  assert.deepEqual(await p.message(), { hidden: false, level: "good", text: "Signed in as Thrall#1234." });
  assert.equal(await p.page.evaluate(() => document.querySelector("#message b").innerText), "Thrall#1234");
  assert.equal(await p.text("#account"), "Thrall#1234 My data Sign out");
  await p.close();
});

test("a refused clipboard leaves the link as selectable text", async () => {
  const bridge = quietBridge().answer("sign_in_start", SIGN_IN_URL);
  bridge.hold("sign_in_finish");
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.page.evaluate(() => (navigator.clipboard.writeText = () => Promise.reject(new DOMException("denied"))));
  await p.click("#sign-in-button");
  await p.until(() => !document.getElementById("sign-in").hidden);
  await p.click("#sign-in-copy");
  await p.until(() => document.querySelector("#sign-in code.selectable") !== null);
  assert.deepEqual(
    await p.page.evaluate(() => [document.getElementById("sign-in-copy"), document.querySelector("#sign-in code").textContent]),
    [null, SIGN_IN_URL],
  );
  await p.close();
});

test("cancel hides the panel without a message, and the next sign-in shows its failure", async () => {
  const bridge = quietBridge().answer("sign_in_start", SIGN_IN_URL).answer("sign_in_cancel", null);
  let finish = bridge.hold("sign_in_finish");
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.click("#sign-in-button");
  await p.until(() => !document.getElementById("sign-in").hidden);
  await p.click("#sign-in-cancel");
  await bridge.waitForCall("sign_in_cancel");
  finish.refuse("Sign-in cancelled.");
  await p.until(() => document.getElementById("sign-in").hidden);
  assert.equal((await p.message()).hidden, true);
  assert.equal(await p.page.evaluate(() => document.getElementById("sign-in-button").disabled), false);

  // The shell's five-minute wait runs out.
  finish = bridge.hold("sign_in_finish");
  await p.click("#sign-in-button");
  await p.until(() => !document.getElementById("sign-in").hidden);
  assert.equal(await p.text("#sign-in-copy"), "Copy the link", "the panel is built anew");
  finish.refuse("Sign-in timed out. Try again.");
  await p.until(() => document.getElementById("sign-in").hidden);
  assert.deepEqual(await p.message(), { hidden: false, level: "bad", text: "Sign-in timed out. Try again." });
  assert.equal(await p.text("#account"), "Sign in with Battle.net");
  await p.close();
});

test("a sign-in that cannot start shows why and gives the button back", async () => {
  const bridge = quietBridge().fail("sign_in_start", "Couldn't open the browser: <no handler>");
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.click("#sign-in-button");
  await p.untilText("#message", "Couldn't open the browser: <no handler>");
  assert.equal(bridge.count("sign_in_finish"), 0);
  assert.equal(await p.page.evaluate(() => document.getElementById("sign-in").hidden), true);
  assert.equal(await p.page.evaluate(() => document.getElementById("sign-in-button").disabled), false);
  await p.close();
});

test("sign-out draws the signed-out account and disables uploads; My data reports its failure", async () => {
  const file = overviewFile();
  const bridge = quietBridge({ files: [file], previewFiles: [previewFile(file, [character({ knownToSite: false })])], account: SIGNED_IN });
  bridge.fail("open_my_data", "Couldn't open the browser: gone");
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.until(() => document.querySelector("[data-upload]")?.disabled === false);
  await p.click("#open-my-data");
  await p.untilText("#message", "Couldn't open the browser: gone");

  bridge.answer("sign_out", null).answer("get_account", SIGNED_OUT);
  await p.click("#sign-out");
  await p.untilText("#account", "Sign in with Battle.net");
  assert.equal(await p.page.evaluate(() => document.querySelector("[data-upload]").disabled), true);
  await p.close();
});
