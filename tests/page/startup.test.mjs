// Start-up: listeners first, then the four loads one after the other, then the update checks; a
// failed load stops the sequence there.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./lib/harness.mjs";
import { overviewFile, quietBridge, startAnswers } from "./lib/records.mjs";

const LOADS = ["get_overview", "get_background", "get_account", "preview"];
const SIX_HOURS = 6 * 60 * 60 * 1000;

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

test("the listeners are registered first, and each load waits for the one before", async () => {
  const bridge = quietBridge({ files: [overviewFile()] });
  const gates = Object.fromEntries(LOADS.map((name) => [name, bridge.hold(name)]));
  const p = await openPage(browser, bridge);
  for (const [index, name] of LOADS.entries()) {
    await bridge.waitForCall(name);
    assert.deepEqual(
      bridge.names().slice(3),
      LOADS.slice(0, index + 1),
      `nothing after ${name} while it is unanswered`,
    );
    gates[name].release(startAnswers({ files: [overviewFile()] })[name]);
  }
  await p.ready();
  assert.deepEqual(
    bridge.argsOf("event|listen").map((a) => [a.event, a.target.kind, typeof a.handler]),
    [
      ["auto-upload", "Any", "number"],
      ["auto-upload-queued", "Any", "number"],
      ["auto-upload-changed", "Any", "number"],
    ],
  );
  assert.deepEqual(bridge.names().slice(3), [...LOADS, "check_for_update"]);
  await p.close();
});

for (const failing of ["get_overview", "get_background", "get_account"]) {
  test(`a failed ${failing} ends the start-up there, while Refresh still works`, async () => {
    const bridge = quietBridge({ files: [overviewFile()] }).fail(failing, "Couldn't save settings: disk full");
    const p = await openPage(browser, bridge);
    await bridge.waitForCall(failing);
    const reached = LOADS.slice(0, LOADS.indexOf(failing) + 1);
    // Any update check would have been asked for by now, and the timer would have fired.
    await p.page.clock.runFor(SIX_HOURS + 1000);
    assert.deepEqual(bridge.names().slice(3), reached);

    bridge.answer(failing, startAnswers({ files: [overviewFile()] })[failing]);
    await p.click("#refresh");
    await bridge.waitForCall("preview");
    assert.equal(bridge.count("check_for_update"), 0);
    await p.close();
  });
}

test("a failed preview does not stop the start-up and shows no message", async () => {
  const bridge = quietBridge({ files: [overviewFile()] }).fail("preview", "Couldn't reach the site: timeout");
  const p = await openPage(browser, bridge);
  await p.ready();
  assert.equal((await p.message()).hidden, true);
  await p.close();
});
