// The account area and the browser sign-in: the panel, copying the link, cancel, failures, sign-out.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./lib/harness.mjs";
import { SIGNED_IN, SIGNED_OUT, character, count, keychainFailing, overviewFile, previewFile, quietBridge } from "./lib/records.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

const SIGN_IN_URL = `https://brondal.example/link/authorize?port=4711&state=a"b'c&challenge=<x>`;
const PANEL =
  "Your browser opened the Brondal site. Sign in with Battle.net there and press Approve. " +
  "Waiting for the browser… Browser didn't open? Copy the link and open it in your browser on this computer. Cancel";

const LOCKED = "The keychain is locked. Unlock it to use your sign-in.";

test("the account area has four forms, and Upload works only in the signed-in ones", async () => {
  const file = overviewFile();
  const previewFiles = [previewFile(file, [character({ counts: [count("session", 2, 2)] })])];
  for (const [account, shown, upload] of [
    [SIGNED_IN, "Thrall#1234 My data Sign out", true],
    [{ signedIn: true, battletag: null, offline: true, keychainError: null }, "Signed in (site unreachable) My data Sign out", true],
    [{ signedIn: true, battletag: "", offline: false, keychainError: null }, "Signed in My data Sign out", true],
    [{ signedIn: false, battletag: null, offline: true, keychainError: null }, "Sign in with Battle.net", false],
    [
      { signedIn: true, battletag: `<img src=x onerror="window.pwned=1">`, offline: false, keychainError: null },
      `<img src=x onerror="window.pwned=1"> My data Sign out`,
      true,
    ],
    // The keychain can't tell: not signed out, so no sign-in button.
    [keychainFailing(LOCKED), LOCKED, false],
    [keychainFailing(`Couldn't reach the keychain: <b>gone</b> & "away".`), `Couldn't reach the keychain: <b>gone</b> & "away".`, false],
  ]) {
    const p = await openPage(browser, quietBridge({ account, files: [file], previewFiles }));
    await p.ready();
    await p.until(() => document.querySelector(".char") !== null);
    assert.equal(await p.text("#account"), shown);
    const state = await p.page.evaluate(() => ({
      elements: document.querySelectorAll("#account b, #account img").length,
      upload: !document.querySelector("[data-upload]").disabled,
    }));
    assert.deepEqual(state, { elements: 0, upload }, shown);
    await p.close();
  }
});

const SITE_GONE = { signedIn: true, battletag: "Thrall#1234", offline: true, keychainError: null };

// Each road starts in a state that may end by itself, and the page asks for the account again.
const ASK_AGAIN_CASES = [
  { name: "the keychain locked, after the short wait", account: keychainFailing(LOCKED), wait: 10_000 },
  { name: "the keychain locked, when the window gets the focus", account: keychainFailing(LOCKED), wait: 0, trigger: "focus" },
  { name: "the keychain gone, when the window is shown", account: keychainFailing("Couldn't reach the keychain: no bus."), wait: 0, trigger: "shown" },
  { name: "the site unreachable, after the longer wait", account: SITE_GONE, wait: 60_000 },
  { name: "the site unreachable, when the window gets the focus", account: SITE_GONE, wait: 0, trigger: "focus" },
];

async function trigger(p, kind) {
  if (kind === "focus") await p.page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));
  if (kind === "shown") await p.page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
}

test("while the keychain or the site can't answer, the account is asked for again until it can, without a new sign-in", async () => {
  for (const { name, account, wait, trigger: kind } of ASK_AGAIN_CASES) {
    const file = overviewFile();
    const bridge = quietBridge({ account, files: [file], previewFiles: [previewFile(file, [character({ counts: [count("session", 2, 2)] })])] });
    const p = await openPage(browser, bridge, { pausedClock: true });
    await p.ready();
    // Still failing: asked again, and again after that.
    const asked = bridge.count("get_account");
    if (wait > 0) {
      await p.page.clock.runFor(wait - 1000);
      assert.equal(bridge.count("get_account"), asked, `${name}: not before the wait`);
      await p.page.clock.runFor(1000);
    } else {
      await trigger(p, kind);
    }
    await bridge.waitForCall("get_account", asked + 1);
    if (wait > 0) await p.page.clock.runFor(wait);
    else await trigger(p, kind);
    await bridge.waitForCall("get_account", asked + 2);

    // Answered: the account shows, the files are compared with the site again, and nothing more is asked.
    const previews = bridge.count("preview");
    bridge.answer("get_account", SIGNED_IN);
    if (wait > 0) await p.page.clock.runFor(wait);
    else await trigger(p, kind);
    await p.untilText("#account", "Thrall#1234 My data Sign out");
    await p.until(() => document.querySelector("[data-upload]").disabled === false);
    await bridge.waitForCall("preview", previews + 1);
    await p.page.clock.runFor(120_000);
    await trigger(p, "focus");
    await trigger(p, "shown");
    assert.equal(bridge.count("get_account"), asked + 3, `${name}: no more asking once answered`);
    assert.equal(bridge.count("sign_in_start"), 0, name);
    assert.equal(bridge.count("preview"), previews + 1, `${name}: compared once more`);
    await p.close();
  }
});

test("a plain signed-out or signed-in account is not asked for again", async () => {
  for (const account of [SIGNED_OUT, SIGNED_IN, { ...SIGNED_OUT, offline: true }]) {
    const bridge = quietBridge({ account });
    const p = await openPage(browser, bridge, { pausedClock: true });
    await p.ready();
    await p.page.clock.runFor(120_000);
    await trigger(p, "focus");
    await trigger(p, "shown");
    assert.equal(bridge.count("get_account"), 1, JSON.stringify(account));
    await p.close();
  }
});

test("asking again while the site is unreachable leaves the focused Sign out button as it was, and a failed ask tries again", async () => {
  const bridge = quietBridge({ account: SITE_GONE });
  const p = await openPage(browser, bridge, { pausedClock: true });
  await p.ready();
  await p.page.locator("#sign-out").focus();
  await p.page.evaluate(() => (window.__held = document.activeElement));
  const asked = bridge.count("get_account");
  bridge.fail("get_account", "Couldn't reach the keychain: restarting.");
  await p.page.clock.runFor(60_000);
  await bridge.waitForCall("get_account", asked + 1);
  bridge.answer("get_account", SITE_GONE);
  await p.page.clock.runFor(60_000);
  await bridge.waitForCall("get_account", asked + 2);
  assert.equal(await p.page.evaluate(() => document.activeElement === window.__held && window.__held.isConnected), true);
  assert.equal(await p.text("#account"), "Thrall#1234 (site unreachable) My data Sign out");
  await p.close();
});

test("a sign-in shows the panel, copies the link, then draws the signed-in account and the preview", async () => {
  const file = overviewFile();
  const bridge = quietBridge({ files: [file], previewFiles: [previewFile(file, [character()])] });
  const p = await openPage(browser, bridge);
  await p.ready();
  bridge.answer("sign_in_start", SIGN_IN_URL);
  const finish = bridge.hold("sign_in_finish");
  await p.click("#sign-in-button");
  await p.browserAwaited();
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
  await p.browserAwaited();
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
  await p.browserAwaited();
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
  await p.browserAwaited(2);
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

test("a sign-out the keychain can't finish says so, and the area no longer shows the account", async () => {
  const file = overviewFile();
  const bridge = quietBridge({ files: [file], previewFiles: [previewFile(file, [character({ knownToSite: false })])], account: SIGNED_IN });
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.until(() => document.querySelector("[data-upload]")?.disabled === false);

  const pending = "The keychain is locked, so signing out isn't finished. Unlock it to finish.";
  bridge
    .fail("sign_out", "Couldn't remove the sign-in from the keychain: The keychain is locked")
    .answer("get_account", { signedIn: false, battletag: null, offline: true, keychainError: pending });
  await p.click("#sign-out");
  await p.untilText("#message", "Couldn't remove the sign-in from the keychain: The keychain is locked");
  await p.untilText("#account", pending);
  assert.equal(await p.page.evaluate(() => document.getElementById("sign-out")), null);
  assert.equal(await p.page.evaluate(() => document.querySelector("[data-upload]").disabled), true);
  await p.close();
});

// A browser that answers at once ends the sign-in before the panel is of any use.
const AT_ONCE_CASES = [
  {
    name: "signed in at once",
    finish: (bridge) => bridge.answer("sign_in_finish", "Thrall#1234").answer("get_account", SIGNED_IN),
    message: "Signed in as Thrall#1234.",
    focus: "open-my-data",
  },
  {
    name: "denied at once",
    finish: (bridge) => bridge.fail("sign_in_finish", "Sign-in was denied in the browser."),
    message: "Sign-in was denied in the browser.",
    focus: "sign-in-button",
  },
];

test("a sign-in that ends at once shows, reads out and focuses no panel; one that waits for the browser does", async () => {
  for (const { name, finish, message, focus } of AT_ONCE_CASES) {
    const bridge = quietBridge().answer("sign_in_start", SIGN_IN_URL);
    const p = await openPage(browser, bridge, { announcer: true, pausedClock: true });
    await p.ready();
    finish(bridge);
    await p.page.evaluate(() => {
      window.__panelShown = false;
      window.__focusPath = [];
      const panel = document.getElementById("sign-in");
      new MutationObserver(() => (window.__panelShown ||= !panel.hidden)).observe(panel, { attributes: true, childList: true });
      document.addEventListener("focusin", (e) => window.__focusPath.push(e.target.id));
    });
    // A paused clock holds the animation frames that the locator's actions wait for.
    await p.page.evaluate(() => document.getElementById("sign-in-button").focus());
    await p.page.keyboard.press("Enter");
    await p.untilText("#message", message);
    await p.until((id) => document.activeElement.id === id, focus, `${name}: focus on ${focus}`);
    // Past the wait, nothing comes of the panel.
    await p.page.clock.runFor(5000);
    assert.equal(await p.page.evaluate(() => window.__panelShown), false, `${name}: no panel shown`);
    assert.deepEqual(await p.announced(), [message], `${name}: only the outcome heard`);
    // The clicked button may keep the focus throughout, disabled for so short a while.
    const path = await p.page.evaluate(() => window.__focusPath);
    assert.deepEqual(path.filter((id) => id !== "sign-in-button" && id !== focus), [], `${name}: focus never in the panel`);
    await p.close();
  }

  const bridge = quietBridge().answer("sign_in_start", SIGN_IN_URL);
  const finishing = bridge.hold("sign_in_finish");
  const p = await openPage(browser, bridge, { announcer: true, pausedClock: true });
  await p.ready();
  await p.page.evaluate(() => document.getElementById("sign-in-button").focus());
  await p.page.keyboard.press("Enter");
  await bridge.waitForCall("sign_in_finish");
  await p.page.clock.runFor(900);
  assert.equal(await p.page.evaluate(() => document.getElementById("sign-in").hidden), true, "not before the wait");
  await p.page.clock.runFor(100);
  await p.until(() => document.activeElement.id === "sign-in-copy");
  assert.deepEqual(await p.announced(), [
    "Your browser opened the Brondal site. Sign in with Battle.net there and press Approve.\nWaiting for the browser…\nBrowser didn't open? Copy the link and open it in your browser on this computer.\nCancel",
  ]);
  finishing.refuse("Sign-in timed out. Try again.");
  await p.untilText("#message", "Sign-in timed out. Try again.");
  await p.close();
});
