// Focus across the redraws of the characters list: the control that had it (or its twin in the new
// markup) keeps it, also while that control is out of use, and Tab goes on from there. A
// control that the page takes away (the sign-in button, the sign-in panel, the copy button, the
// install button while it works) hands the focus to the one that follows on.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./lib/harness.mjs";
import { focused } from "./lib/accessibility.mjs";
import {
  SIGNED_IN,
  SIGNED_OUT,
  character,
  count,
  keychainFailing,
  overview,
  overviewFile,
  preview,
  previewFile,
  quietBridge,
  summary,
} from "./lib/records.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

const THRALL = "Player-1-0A";
const JAINA = "Player-1-0B";

// Two groups: a retail account with Thrall (stats and guild) and Jaina (guild), and the same account
// in a second install beside the first, with Thrall in it too.
function world({ fresh = 2 } = {}) {
  const stats = overviewFile({ source: "stats" });
  const guild = overviewFile({ source: "guild" });
  const copy = overviewFile({ source: "stats", path: "/old/_retail_/WTF/Account/ACCOUNT1/Stormrage/Thrall/SavedVariables/Brondal_Stats.lua" });
  copy.coreFile = "/old/_retail_/WTF/Account/ACCOUNT1/SavedVariables/Brondal.lua";
  const thrall = (counts) => character({ guid: THRALL, counts });
  return {
    files: [stats, guild, copy],
    previewFiles: [
      previewFile(stats, [thrall([count("session", 4, fresh)])]),
      previewFile(guild, [thrall([count("profession update", 3, 0)]), character({ guid: JAINA, name: "Jaina", counts: [count("profession update", 1, 0)] })]),
      previewFile(copy, [thrall([count("session", 2, 1)])]),
    ],
    account: SIGNED_IN,
  };
}

// Where focus is, told by the group's place in the list and the control's tag and data attributes.
function focusedPlace() {
  const active = document.activeElement;
  const groups = [...document.querySelectorAll("#files .file")];
  const group = active.closest?.(".file");
  if (!group) return { group: -1, control: active.tagName };
  if (active === group) return { group: groups.indexOf(group), control: "group" };
  const { indeterminate, ...data } = active.dataset;
  return { group: groups.indexOf(group), control: `${active.tagName} ${JSON.stringify(data)}` };
}

// Marks the control at `place` as the old markup's, so that a redraw shows as a control without the mark.
function markOld() {
  document.activeElement.dataset.old = "";
}

// The twin of the marked control once a redraw has cleared the mark, or null until then; and the
// control that Tab must reach next: the first one that can take focus after the twin.
function twinAndNext(place) {
  const groups = [...document.querySelectorAll("#files .file")];
  const group = groups[place.group];
  if (!group || group.querySelector("[data-old]")) return null;
  if (!document.querySelector(".char")) return null;
  const describe = (c) => {
    const { indeterminate, ...data } = c.dataset;
    return `${c.tagName} ${JSON.stringify(data)}`;
  };
  const twin = [...group.querySelectorAll("button, input")].find((c) => describe(c) === place.control);
  if (!twin) return null;
  const tabbable = [...document.querySelectorAll("button, input, summary")].filter(
    (c) => !c.disabled && c.offsetParent !== null && twin.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_FOLLOWING,
  );
  for (const c of document.querySelectorAll("[data-next]")) delete c.dataset.next;
  tabbable[0].dataset.next = "";
  return { disabled: twin.disabled };
}

const CASES = [
  {
    name: "Space on a character's box",
    focus: `.file:nth-child(1) .char:nth-child(2) input[data-sources]`,
    act: async (p) => p.page.keyboard.press("Space"),
    calls: { set_character_included: 1 },
  },
  {
    name: "Space on a module's box",
    unfold: `.file:nth-child(1) .char:nth-child(1) .char-toggle`,
    focus: `.file:nth-child(1) .modules input[data-source="guild"]`,
    act: async (p) => p.page.keyboard.press("Space"),
    calls: { set_character_included: 1 },
  },
  {
    name: "Enter on the fold button of the second install's row, whose character the first install holds too",
    focus: `.file:nth-child(2) .char-toggle`,
    act: async (p) => p.page.keyboard.press("Enter"),
    calls: {},
  },
  {
    name: "the refresh after an upload from the page",
    focus: `.file:nth-child(1) [data-upload]`,
    act: async (p) => p.page.keyboard.press("Enter"),
    calls: { upload: 1, preview: 1 },
  },
  {
    name: "the refresh after an upload that leaves the group up to date: the Upload button keeps focus, unavailable",
    focus: `.file:nth-child(1) [data-upload]`,
    act: async (p, bridge) => {
      bridge.answer("preview", upToDatePreview());
      await p.page.keyboard.press("Enter");
    },
    calls: { upload: 1, preview: 1 },
    unavailable: 'button "Up to date Retail · ACCOUNT1 /wow"',
  },
  {
    name: "the refresh after an automatic upload",
    focus: `.file:nth-child(2) .char-toggle`,
    act: async (p) => p.emit("auto-upload", { paths: [], result: summary(), error: null }),
    calls: { preview: 1 },
  },
];

function upToDatePreview() {
  const { files, previewFiles } = world({ fresh: 0 });
  previewFiles[2] = previewFile(files[2], [character({ guid: THRALL, counts: [count("session", 2, 0)] })]);
  return preview(previewFiles);
}

test("focus stays on its control, or its twin, across every kind of redraw, and Tab goes on from there", async () => {
  for (const { name, unfold, focus, act, calls, unavailable } of CASES) {
    const bridge = quietBridge(world()).answer("set_character_included", null).answer("upload", summary());
    const p = await openPage(browser, bridge);
    await p.ready();
    await p.until(() => document.querySelectorAll(".char").length === 3);
    if (unfold) await p.click(unfold);
    await p.page.locator(focus).focus();
    const place = await p.page.evaluate(focusedPlace);
    await p.page.evaluate(markOld);
    await p.page.evaluate(() => (window.__held = document.activeElement));
    const before = Object.fromEntries(Object.keys(calls).map((c) => [c, bridge.count(c)]));
    // Every element that takes the focus on the way, as tag and class.
    await p.page.evaluate(() => {
      window.__focusPath = [];
      document.addEventListener("focusin", (e) => window.__focusPath.push(`${e.target.tagName}.${e.target.className}`));
    });
    await act(p, bridge);
    for (const [command, more] of Object.entries(calls)) await bridge.waitForCall(command, before[command] + more);
    await p.until(twinAndNext, place, `${name}: the list redrawn`);
    // Redraws that come later (the preview's) happen before the focus is read.
    await p.until(
      (expected) => {
        const a = document.activeElement;
        if (!a.matches("button, input") || a.hasAttribute("data-old")) return false;
        return !expected || (a.getAttribute("aria-disabled") === "true" && a.innerText === "Up to date");
      },
      unavailable,
      `${name}: focus back in the list`,
    );
    assert.deepEqual(await p.page.evaluate(focusedPlace), place, name);
    assert.equal(await p.page.evaluate(() => document.activeElement === window.__held), true, `${name}: the same element, not a copy`);
    if (unavailable) assert.equal(await focused(p.page), unavailable, `${name}: read as`);
    const path = await p.page.evaluate(() => window.__focusPath);
    assert.deepEqual(path.filter((e) => !/^(BUTTON|INPUT)\./.test(e)), [], `${name}: only controls take the focus on the way`);

    await p.page.evaluate(twinAndNext, place);
    await p.page.keyboard.press("Tab");
    assert.equal(await p.page.evaluate(() => document.activeElement.hasAttribute("data-next")), true, `${name}: Tab`);
    await p.close();
  }
});

test("focus that the user moved out of the list stays where the user put it", async () => {
  const bridge = quietBridge(world());
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.until(() => document.querySelectorAll(".char").length === 3);
  await p.page.locator(".file:nth-child(2) .char-toggle").focus();
  await p.page.locator("#refresh").focus();
  await p.page.keyboard.press("Enter");
  await bridge.waitForCall("preview", 2);
  await p.until(() => document.querySelectorAll(".char").length === 3);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), "refresh");
  await p.close();
});

const SIGN_IN_URL = "https://brondal.example/link/authorize?state=x";

// Opens the sign-in panel from the keyboard; answers the gate of the waiting sign_in_finish.
async function openSignIn(p, bridge) {
  bridge.answer("sign_in_start", SIGN_IN_URL);
  const finish = bridge.hold("sign_in_finish");
  bridge.on("sign_in_cancel", () => finish.refuse("Sign-in cancelled."));
  await p.page.locator("#sign-in-button").focus();
  await p.page.keyboard.press("Enter");
  await p.browserAwaited();
  await p.until(() => !document.getElementById("sign-in").hidden);
  return finish;
}

const panelClosed = () => document.getElementById("sign-in").hidden && document.querySelector("#account button:enabled") !== null;

const SIGN_IN_CASES = [
  {
    name: "the sign-in panel opens",
    act: openSignIn,
    focus: 'button "Copy the link"',
    next: 'button "Cancel"',
  },
  {
    name: "the sign-in is cancelled",
    act: async (p, bridge) => {
      await openSignIn(p, bridge);
      await p.page.keyboard.press("Tab");
      await p.page.keyboard.press("Enter");
      await p.until(panelClosed);
    },
    focus: 'button "Sign in with Battle.net"',
    next: 'button "Refresh"',
  },
  {
    name: "the sign-in fails in the browser",
    act: async (p, bridge) => {
      (await openSignIn(p, bridge)).refuse("Sign-in timed out. Try again.");
      await p.until(panelClosed);
    },
    focus: 'button "Sign in with Battle.net"',
    next: 'button "Refresh"',
  },
  {
    name: "the sign-in cannot start",
    act: async (p, bridge) => {
      bridge.fail("sign_in_start", "Couldn't open the browser: gone");
      await p.page.locator("#sign-in-button").focus();
      await p.page.keyboard.press("Enter");
      await p.untilText("#message", "Couldn't open the browser: gone");
    },
    focus: 'button "Sign in with Battle.net"',
    next: 'button "Refresh"',
  },
  {
    name: "the sign-in succeeds",
    act: async (p, bridge) => {
      const finish = await openSignIn(p, bridge);
      bridge.answer("get_account", SIGNED_IN);
      finish.release("Thrall#1234");
      await p.until(panelClosed);
    },
    focus: 'button "My data"',
    next: 'button "Sign out"',
  },
  {
    name: "signing out",
    account: SIGNED_IN,
    act: async (p, bridge) => {
      bridge.answer("sign_out", null).answer("get_account", SIGNED_OUT);
      await p.page.locator("#sign-out").focus();
      await p.page.keyboard.press("Enter");
      await p.untilText("#account", "Sign in with Battle.net");
    },
    focus: 'button "Sign in with Battle.net"',
    next: 'button "Refresh"',
  },
  {
    name: "signing out as the keychain stops answering: the keychain's sentence takes the focus",
    account: SIGNED_IN,
    act: async (p, bridge) => {
      bridge.answer("sign_out", null).answer("get_account", keychainFailing("The keychain is locked. Unlock it to use your sign-in."));
      await p.page.locator("#sign-out").focus();
      await p.page.keyboard.press("Enter");
      await p.untilText("#account", "The keychain is locked. Unlock it to use your sign-in.");
    },
    focus: 'generic "The keychain is locked. Unlock it to use your sign-in."',
    next: 'button "Refresh"',
  },
  {
    name: "the clipboard refuses the link: the address takes the button's place, selected",
    act: async (p, bridge) => {
      await openSignIn(p, bridge);
      await p.page.evaluate(() => (navigator.clipboard.writeText = () => Promise.reject(new DOMException("denied"))));
      await p.page.keyboard.press("Enter");
      await p.until(() => document.querySelector("#sign-in code") !== null);
      assert.equal(await p.page.evaluate(() => getSelection().toString()), SIGN_IN_URL);
    },
    focus: `code "${SIGN_IN_URL}"`,
    next: 'button "Cancel"',
  },
  {
    name: "the update cannot be installed",
    answers: { check_for_update: { version: "0.4.0", notes: null } },
    act: async (p, bridge) => {
      bridge.fail("install_update", "Wait for the upload to finish, then update.");
      await p.until(() => !document.getElementById("update").hidden);
      await p.page.locator("#install-update").focus();
      await p.page.keyboard.press("Enter");
      await p.untilText("#message", "Wait for the upload to finish, then update.");
    },
    focus: 'button "Update and restart"',
    next: 'button "Refresh"',
  },
];

test("a control that the page takes away hands the focus on, and the next Tab goes where the user expects", async () => {
  for (const { name, account = SIGNED_OUT, answers = {}, act, focus, next } of SIGN_IN_CASES) {
    const bridge = quietBridge({ ...world(), account });
    for (const [command, value] of Object.entries(answers)) bridge.answer(command, value);
    const p = await openPage(browser, bridge);
    await p.ready();
    await p.until(() => document.querySelectorAll(".char").length === 3);
    await act(p, bridge);
    assert.equal(await focused(p.page), focus, name);
    await p.page.keyboard.press("Tab");
    assert.equal(await focused(p.page), next, `${name}: Tab`);
    await p.close();
  }
});

test("focus that the user moved away during a sign-in stays where the user put it", async () => {
  const bridge = quietBridge({ ...world(), account: SIGNED_OUT });
  const p = await openPage(browser, bridge);
  await p.ready();
  const finish = await openSignIn(p, bridge);
  await p.page.locator("#refresh").focus();
  bridge.answer("get_account", SIGNED_IN);
  finish.release("Thrall#1234");
  await p.until(panelClosed);
  assert.equal(await focused(p.page), 'button "Refresh"');
  await p.close();
});

// A list longer than the window: forty characters in one file.
function longWorld() {
  const file = overviewFile();
  const rows = Array.from({ length: 40 }, (_, i) => character({ guid: `Player-1-${i}`, name: `Hero${i}`, counts: [count("session", 3, 1)] }));
  return { files: [file], previewFiles: [previewFile(file, rows)], account: SIGNED_IN };
}

// Where an element sits against the window: wholly inside it or not.
const inWindow = (selector) => {
  const r = document.querySelector(selector).getBoundingClientRect();
  return r.top >= 0 && r.bottom <= window.innerHeight;
};

const SCROLL_CASES = [
  {
    name: "the site address saved from the bottom of the page, with a message above and the list read again",
    act: async (p, bridge) => {
      bridge.answer("set_server_url", overview(longWorld().files));
      await p.click("#advanced");
      await p.page.locator("#server-url").fill("https://brondal.example");
      await p.page.locator("#server-url").press("Enter");
      await bridge.waitForCall("preview", 2);
      await p.untilText("#message", "Site address saved.");
    },
    shown: ["#server-url", "#message"],
  },
  {
    name: "a site address refused at the bottom of the page",
    act: async (p, bridge) => {
      bridge.fail("set_server_url", "The site address must start with https://");
      await p.click("#advanced");
      await p.page.locator("#server-url").fill("http://brondal.example");
      await p.page.locator("#server-url").press("Enter");
      await p.untilText("#message", "The site address must start with https://");
    },
    shown: ["#server-url", "#message"],
  },
  {
    name: "the list redrawn below a focused row after an automatic upload",
    act: async (p, bridge) => {
      await p.page.locator(".char:nth-child(38) .char-toggle").focus();
      await p.emit("auto-upload-queued", 60);
      await p.emit("auto-upload", { paths: [], result: summary({ sentCharacters: 1, sentSources: ["Stats"], sent: { session: 1 } }), error: null });
      await bridge.waitForCall("preview", 2);
      await p.untilText("#message", "Auto-uploaded Stats for 1 character: 1 new session sent. See it on the site.");
    },
    shown: [".char:nth-child(38) .char-toggle"],
  },
  {
    name: "a report while the page is scrolled down and nothing has the focus",
    act: async (p, bridge) => {
      await p.page.evaluate(() => document.activeElement.blur());
      await p.emit("auto-upload", { paths: [], result: null, error: "timeout" });
      await bridge.waitForCall("preview", 2);
      await p.untilText("#message", "Auto-upload failed: timeout");
    },
    shown: ["#message"],
  },
];

test("the focused control stays in the window through messages and redraws; with no focus the message is shown", async () => {
  for (const { name, act, shown } of SCROLL_CASES) {
    const bridge = quietBridge({ ...longWorld(), autoUpload: true });
    const p = await openPage(browser, bridge);
    await p.ready();
    await p.until(() => document.querySelectorAll(".char").length === 40);
    await p.page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await act(p, bridge);
    await p.until(() => document.querySelectorAll(".char").length === 40);
    // Layout settles before the next frame.
    await p.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    for (const selector of shown) assert.equal(await p.page.evaluate(inWindow, selector), true, `${name}: ${selector} in the window`);
    await p.close();
  }
});

// While the window is hidden the page may lose its focused element, and the list may be redrawn.
const HIDDEN_CASES = [
  { name: "nothing redrawn meanwhile", meanwhile: async () => {} },
  {
    name: "the list redrawn meanwhile",
    meanwhile: async (p, bridge) => {
      await p.emit("auto-upload", { paths: [], result: null, error: "timeout" });
      await bridge.waitForCall("preview", 2);
      await p.until(() => document.querySelectorAll(".char").length === 3);
    },
  },
];

test("the window shown again gives the focus back to the control that had it", async () => {
  for (const { name, meanwhile } of HIDDEN_CASES) {
    const bridge = quietBridge(world());
    const p = await openPage(browser, bridge);
    await p.ready();
    await p.until(() => document.querySelectorAll(".char").length === 3);
    // Reached by Tab from the first group's last control.
    await p.page.locator(".file:nth-child(1) .char:last-child .char-toggle").focus();
    await p.page.keyboard.press("Tab");
    await p.page.evaluate(() => document.activeElement.blur());
    await meanwhile(p, bridge);
    // The window comes back, as the web view tells the page (a headless browser's window never loses the
    // focus).
    await p.page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));
    assert.equal(await focused(p.page), 'button "Upload Retail · ACCOUNT1 /old"', name);
    await p.close();
  }
});

// Four installs of the game, each holding four accounts: sixteen groups, each with news to upload.
function sixteenGroups() {
  const files = [];
  const previewFiles = [];
  for (const install of [0, 1, 2, 3]) {
    for (const account of ["ONE", "TWO", "THREE", "FOUR"]) {
      const file = overviewFile({ account, character: `Hero${install}${account}` });
      file.path = `/games${install}${file.path}`;
      file.coreFile = `/games${install}${file.coreFile}`;
      files.push(file);
      previewFiles.push(previewFile(file, [character({ guid: `Player-${install}-${account}`, name: file.character, counts: [count("session", 3, 1)] })]));
    }
  }
  return { files, previewFiles, account: SIGNED_IN };
}

// Records every change made to the list from now on, by kind.
function watchList() {
  window.__listChanges = [];
  new MutationObserver((records) => {
    for (const r of records) window.__listChanges.push(r.type === "attributes" ? `${r.attributeName} ${r.target.id}` : r.type);
  }).observe(document.getElementById("files"), { subtree: true, childList: true, attributes: true, characterData: true });
}

test("signing out with sixteen groups lands the focus on the sign-in button, and the list only disables its Upload buttons", async () => {
  const bridge = quietBridge(sixteenGroups()).answer("sign_out", null);
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.until(() => document.querySelectorAll(".char").length === 16);
  await p.page.locator("#refresh").focus();
  await p.page.keyboard.press("Shift+Tab");
  assert.equal(await focused(p.page), 'button "Sign out"');
  await p.page.evaluate(watchList);
  bridge.answer("get_account", SIGNED_OUT);
  await p.page.keyboard.press("Enter");
  await p.untilText("#account", "Sign in with Battle.net");
  await p.page.evaluate(() => (window.__landed = document.activeElement));
  assert.equal(await focused(p.page), 'button "Sign in with Battle.net"');
  const changes = await p.page.evaluate(() => window.__listChanges);
  assert.deepEqual(
    changes,
    Array.from({ length: 16 }, (_, i) => `disabled group-${i}-upload`),
    "no element of the list replaced, only its Upload buttons disabled",
  );
  // Nothing later takes the focus's element away.
  await p.emit("auto-upload", { paths: [], result: null, error: "timeout" });
  await bridge.waitForCall("preview", 2);
  await p.until(() => document.getElementById("message").innerText === "Auto-upload failed: timeout");
  assert.equal(await p.page.evaluate(() => document.activeElement === window.__landed && window.__landed.isConnected), true);
  await p.close();
});

// Each road redraws the list with what it already shows.
const QUIET_CASES = [
  {
    name: "an automatic upload that failed",
    act: (p) => p.emit("auto-upload", { paths: [], result: null, error: "timeout" }),
    message: "Auto-upload failed: timeout",
  },
  {
    name: "an upload that the site refused",
    act: async (p, bridge) => {
      bridge.fail("upload", "The site couldn't process the upload.");
      await p.page.keyboard.press("Enter");
    },
    message: "The site couldn't process the upload.",
  },
];

test("a redraw that changes nothing changes nothing in the list, and the focused control stays as it was", async () => {
  for (const { name, act, message } of QUIET_CASES) {
    const bridge = quietBridge(sixteenGroups());
    const p = await openPage(browser, bridge, { announcer: true });
    await p.ready();
    await p.until(() => document.querySelectorAll(".char").length === 16);
    await p.page.locator(".file:nth-child(16) [data-upload]").focus();
    await p.page.evaluate(() => (window.__held = document.activeElement));
    const before = await p.page.evaluate(() => document.getElementById("files").innerHTML);
    const announced = (await p.announced()).length;
    await p.page.evaluate(watchList);
    await act(p, bridge);
    await bridge.waitForCall("preview", 2);
    await p.until((m) => document.getElementById("message").innerText === m, message);
    const after = await p.page.evaluate(() => ({
      same: document.activeElement === window.__held,
      changes: window.__listChanges.filter((c) => c === "childList"),
      html: document.getElementById("files").innerHTML,
    }));
    assert.equal(after.same, true, `${name}: the focused control kept`);
    assert.equal(after.html, before, `${name}: the list as it was`);
    assert.deepEqual(after.changes, [], `${name}: no element put in or taken out`);
    assert.deepEqual((await p.announced()).slice(announced), [message], `${name}: only the message heard`);
    await p.close();
  }
});
