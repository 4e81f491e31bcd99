// The page as a screen reader meets it: every report, message, banner and sign-in status is spoken from
// a live region that was there before it, group titles are headings and each Upload button names its
// group, and axe-core finds nothing against WCAG 2.1 AA.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./lib/harness.mjs";
import { AccessibilityTree, axeViolations, recordInsertions, shownText } from "./lib/accessibility.mjs";
import { SIGNED_IN, SIGNED_OUT, character, count, overviewFile, previewFile, quietBridge, summary } from "./lib/records.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

const SIGN_IN_URL = "https://brondal.example/link/authorize?state=x";
const file = overviewFile();
const other = overviewFile({ account: "ACCOUNT2", character: "Jaina" });

function world(account = SIGNED_IN) {
  return {
    files: [file, other],
    previewFiles: [
      previewFile(file, [character({ counts: [count("session", 5, 2)] })]),
      previewFile(other, [character({ guid: "Player-1-0B", name: "Jaina", counts: [count("session", 1, 1)] })]),
    ],
    account,
  };
}

const REPORT = summary({ sentCharacters: 1, sentSources: ["Stats"], sent: { session: 2 }, warnings: ["Jaina (Stormrage): Couldn't read the file"] });
const BANNER = { version: "0.4.0", notes: "Faster uploads." };

async function openSignIn(p, bridge) {
  bridge.answer("sign_in_start", SIGN_IN_URL);
  const finish = bridge.hold("sign_in_finish");
  await p.click("#sign-in-button");
  await p.browserAwaited();
  return finish;
}

async function showBanner(p, bridge, check) {
  check.release(BANNER);
  await p.until(() => !document.getElementById("update").hidden);
}

// Each case makes one kind of text appear; `focus` is where the user's focus is meanwhile, and stays.
const LIVE_CASES = [
  {
    name: "an upload's report with a warning",
    act: async (p, bridge) => {
      bridge.answer("upload", REPORT);
      await p.click(".file:first-child [data-upload]");
    },
    text: "Uploaded Stats for 1 character: 2 new sessions sent. See it on the site.Jaina (Stormrage): Couldn't read the file",
  },
  {
    name: "an automatic upload's report",
    focus: "#refresh",
    act: (p) => p.emit("auto-upload", { paths: [], result: REPORT, error: null }),
    text: "Auto-uploaded Stats for 1 character",
  },
  {
    name: "a failed upload's error text",
    act: async (p, bridge) => {
      bridge.fail("upload", "Couldn't reach the site: timeout");
      await p.click(".file:first-child [data-upload]");
    },
    text: "Couldn't reach the site: timeout",
  },
  {
    name: "the game saved",
    focus: "#refresh",
    act: (p) => p.emit("auto-upload-queued", 180),
    text: "The game saved. It'll be uploaded once the game has been quiet for a few minutes (in about 3 minutes).",
  },
  {
    name: "the game saved again, in place of the first notice",
    focus: "#refresh",
    setup: async (p) => {
      await p.emit("auto-upload-queued", 180);
      await p.untilText("#message", "The game saved. It'll be uploaded once the game has been quiet for a few minutes (in about 3 minutes).");
    },
    act: (p) => p.emit("auto-upload-queued", 600),
    text: "The game saved. It'll be uploaded once the game has been quiet for a few minutes (in about 10 minutes).",
  },
  {
    name: "the site address saved",
    setup: (p) => p.click("#advanced"),
    act: async (p, bridge) => {
      bridge.answer("set_server_url", { serverUrl: "https://brondal.example", autoUpload: false, extraFolders: [], files: [file, other] });
      await p.page.locator("#server-url").fill("https://brondal.example");
      await p.page.locator("#server-form button").click();
    },
    text: "Site address saved.",
  },
  {
    name: "the update banner",
    focus: "#refresh",
    hold: "check_for_update",
    act: (p, bridge, check) => check.release(BANNER),
    text: "Version 0.4.0 is available.Faster uploads.",
  },
  {
    name: "the update being installed",
    hold: "check_for_update",
    setup: showBanner,
    act: async (p, bridge) => {
      bridge.hold("install_update");
      await p.click("#install-update");
      await bridge.waitForCall("install_update");
    },
    text: "Updating…",
  },
  {
    name: "the sign-in panel's status",
    account: SIGNED_OUT,
    act: openSignIn,
    text: "Waiting for the browser…",
  },
  {
    name: "signed in",
    account: SIGNED_OUT,
    act: async (p, bridge) => {
      const finish = await openSignIn(p, bridge);
      bridge.answer("get_account", SIGNED_IN);
      finish.release("Thrall#1234");
    },
    text: "Signed in as Thrall#1234.",
  },
  {
    name: "the link copied",
    account: SIGNED_OUT,
    setup: openSignIn,
    act: (p) => p.click("#sign-in-copy"),
    text: "Copied",
  },
];

const squash = (text) => text.replace(/\s+/g, "");

test("every kind of report, message, banner and sign-in status is spoken from a live region that was there before it, put into it as an element of its own", async () => {
  for (const { name, account, focus, hold, setup, act, text } of LIVE_CASES) {
    const bridge = quietBridge(world(account));
    const gate = hold ? bridge.hold(hold) : null;
    const p = await openPage(browser, bridge);
    await p.ready();
    await p.until(() => document.querySelectorAll(".char").length === 2);
    if (setup) await setup(p, bridge, gate);
    if (focus) await p.page.locator(focus).focus();
    const regions = (await AccessibilityTree.of(p.page)).liveRegions();
    const insertions = await recordInsertions(p.page);
    await act(p, bridge, gate);

    await p.until((t) => document.body.innerText.replace(/\s+/g, "").includes(t), squash(text), `${name}: shown`);
    const tree = await AccessibilityTree.of(p.page);
    const region = tree.liveRegions().find((r) => squash(r.text).includes(squash(text)));
    assert.ok(region, `${name}: inside a live region`);
    const earlier = regions.find((r) => r.dom === region.dom);
    assert.ok(earlier, `${name}: the region was there before the text`);
    assert.notEqual(earlier.text, region.text, name);
    assert.equal(region.live, "polite", name);
    assert.equal(squash(region.text), squash(await shownText(p.page, region.dom)), `${name}: the very text shown`);
    assert.deepEqual(tree.nestedLiveRegions(), [], `${name}: no live region inside another`);
    const carriers = (await insertions()).filter((i) => squash(i.text).includes(squash(text)));
    assert.equal(carriers.length, 1, `${name}: put into the region once, in one node`);
    assert.ok(!["text", "inline", "contents"].includes(carriers[0].display), `${name}: in a box of its own, not ${carriers[0].display}`);
    if (focus) assert.equal(await p.page.evaluate((s) => document.activeElement.matches(s), focus), true, `${name}: focus stays`);
    await p.close();
  }
});

// In the program the window reads the page's texts out itself: that is then the one voice.
test("where the bridge reads texts out, each of those texts is heard once and whole, read out or read with the focus that holds it, and no live region speaks too", async () => {
  for (const { name, account, focus, hold, setup, act, text } of LIVE_CASES) {
    const bridge = quietBridge(world(account));
    const gate = hold ? bridge.hold(hold) : null;
    const p = await openPage(browser, bridge, { announcer: true });
    await p.ready();
    await p.until(() => document.querySelectorAll(".char").length === 2);
    if (setup) await setup(p, bridge, gate);
    if (focus) await p.page.locator(focus).focus();
    const earlier = (await p.announced()).length;
    await act(p, bridge, gate);

    await p.until((t) => document.body.innerText.replace(/\s+/g, "").includes(t), squash(text), `${name}: shown`);
    const { inFocus, shown } = await p.page.evaluate((t) => {
      const squashed = (s) => s.replace(/\s+/g, "");
      const active = document.activeElement;
      // The innermost place that holds the text: a message, the banner, the panel or one control of theirs.
      const places = [...document.querySelectorAll("#update, #sign-in, #message, :is(#update, #sign-in, #message) :is(button, code)")];
      return {
        inFocus: active !== document.body && squashed(active.innerText ?? "").includes(t),
        shown: places.filter((place) => squashed(place.innerText).includes(t)).pop()?.innerText ?? "",
      };
    }, squash(text));
    const heard = (await p.announced()).slice(earlier).filter((a) => squash(a).includes(squash(text)));
    if (inFocus) {
      assert.deepEqual(heard, [], `${name}: the focus reads it already`);
    } else {
      assert.equal(heard.length, 1, `${name}: read out once`);
      assert.equal(squash(heard[0]), squash(shown), `${name}: the whole text shown, in its order`);
      assert.ok(heard[0].split("\n").every((line) => line !== "" && line === line.trim()), `${name}: one line per block: ${JSON.stringify(heard[0])}`);
    }
    assert.deepEqual((await AccessibilityTree.of(p.page)).liveRegions(), [], `${name}: no live region speaks as well`);
    if (focus) assert.equal(await p.page.evaluate((s) => document.activeElement.matches(s), focus), true, `${name}: focus stays`);
    await p.close();
  }
});

test("one save that the program tells of for each file it wrote gives one queue notice", async () => {
  const bridge = quietBridge(world());
  const p = await openPage(browser, bridge);
  await p.ready();
  const insertions = await recordInsertions(p.page);
  for (const seconds of [180, 180, 179, 179, 179]) await p.emit("auto-upload-queued", seconds);
  await p.untilText("#message", "The game saved. It'll be uploaded once the game has been quiet for a few minutes (in about 3 minutes).");
  assert.deepEqual((await insertions()).map((i) => i.region), ["message-area"]);
  await p.close();
});

test("Advanced tells whether it is open, and the tray hint is the description of its box while it is shown", async () => {
  const bridge = quietBridge({ ...world(), background: { closesToTray: true, trayName: "tray" } }).answer("set_auto_upload", null);
  const p = await openPage(browser, bridge);
  await p.ready();
  const read = async () => {
    const tree = await AccessibilityTree.of(p.page);
    const node = (role, name) => [...tree.walk()].find((n) => !n.ignored && tree.role(n) === role && n.name?.value.startsWith(name));
    const advanced = node("button", "Advanced");
    const box = node("checkbox", "Upload automatically");
    return { expanded: tree.property(advanced, "expanded"), description: box.description?.value ?? "" };
  };
  assert.deepEqual(await read(), { expanded: false, description: "" });
  await p.click("#advanced");
  await p.click("#auto-upload");
  await bridge.waitForCall("set_auto_upload");
  await p.until(() => !document.getElementById("tray-hint").hidden);
  assert.deepEqual(await read(), {
    expanded: true,
    description: "Closing this window keeps the uploader running in the tray, so it carries on uploading. Right-click its icon to quit.",
  });
  assert.equal(await p.page.locator("#server-url").isVisible(), true);
  await p.click("#auto-upload");
  await bridge.waitForCall("set_auto_upload", 2);
  await p.until(() => document.getElementById("tray-hint").hidden);
  await p.click("#advanced");
  assert.deepEqual(await read(), { expanded: false, description: "" });
  assert.equal(await p.page.locator("#server-url").isVisible(), false);
  await p.close();
});

test("hidden live regions hold nothing, so that nothing stale is read", async () => {
  const bridge = quietBridge(world(SIGNED_OUT)).answer("sign_in_cancel", null);
  const p = await openPage(browser, bridge);
  await p.ready();
  const finish = await openSignIn(p, bridge);
  await p.click("#sign-in-cancel");
  await bridge.waitForCall("sign_in_cancel");
  finish.refuse("Sign-in cancelled.");
  await p.until(() => document.getElementById("sign-in").hidden);
  const tree = await AccessibilityTree.of(p.page);
  assert.deepEqual(
    tree.liveRegions().map((r) => r.text),
    ["", "", ""],
    "the update banner, the closed sign-in panel and the message area",
  );
  await p.close();
});

test("group titles are headings under Characters, and each Upload button names its group and install", async () => {
  // An old copy of the game beside the new one, holding the same account.
  const install = (root) => {
    const base = `${root}\\_retail_\\WTF\\Account\\ACCOUNT1`;
    return { ...overviewFile({ source: "fishing" }), path: `${base}\\SavedVariables\\Brondal_Fishing.lua`, coreFile: `${base}\\SavedVariables\\Brondal.lua` };
  };
  const current = install("C:\\Program Files (x86)\\World of Warcraft");
  const old = install("D:\\Games\\World of Warcraft");
  const files = [current, other, old];
  const fresh = (f) => previewFile(f, [character({ counts: [count("catch", 12, 2)] })]);
  const bridge = quietBridge({ files, previewFiles: [fresh(current), previewFile(other, [character({ guid: "Player-1-0B", name: "Jaina" })]), fresh(old)], account: SIGNED_IN });
  const upload = bridge.hold("upload");
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.until(() => document.querySelectorAll(".char").length === 3);

  const tree = await AccessibilityTree.of(p.page);
  assert.deepEqual(tree.headings(), [
    [1, "Brondal Uploader"],
    // As the style shows it, in capitals.
    [2, "CHARACTERS"],
    [3, "Retail · ACCOUNT1 C:\\Program Files (x86)\\World of Warcraft"],
    [3, "Retail · ACCOUNT2"],
    [3, "Retail · ACCOUNT1 D:\\Games\\World of Warcraft"],
  ]);
  const groupButtons = (t) => t.names("button").filter((n) => n.includes(" · "));
  assert.deepEqual(groupButtons(tree), [
    "Upload Retail · ACCOUNT1 C:\\Program Files (x86)\\World of Warcraft",
    "Up to date Retail · ACCOUNT2",
    "Upload Retail · ACCOUNT1 D:\\Games\\World of Warcraft",
  ]);
  assert.deepEqual(await p.page.evaluate(() => [...document.querySelectorAll("[data-upload]")].map((b) => b.innerText)), ["Upload", "Up to date", "Upload"]);

  await p.click(".file:last-child [data-upload]");
  await bridge.waitForCall("upload");
  await p.untilText(".file:last-child [data-upload]", "Uploading…");
  assert.equal(groupButtons(await AccessibilityTree.of(p.page))[2], "Uploading… Retail · ACCOUNT1 D:\\Games\\World of Warcraft");
  upload.release(summary());
  await p.close();
});

// The states the audit covers, each reached the way a user reaches it.
const AXE_STATES = [
  { name: "signed out", account: SIGNED_OUT, act: async () => {} },
  {
    name: "signed in with characters, one unfolded and the settings open",
    act: async (p) => {
      await p.click(".file:first-child .char-toggle");
      await p.click("#advanced");
    },
  },
  {
    name: "an upload's report with warnings",
    act: async (p, bridge) => {
      bridge.answer("upload", REPORT);
      await p.click(".file:first-child [data-upload]");
      await p.until(() => document.getElementById("message").className === "warn");
    },
  },
  {
    name: "the update banner",
    answers: { check_for_update: BANNER },
    act: (p) => p.until(() => !document.getElementById("update").hidden),
  },
  {
    name: "the sign-in panel",
    account: SIGNED_OUT,
    act: async (p, bridge) => {
      await openSignIn(p, bridge);
      await p.until(() => !document.getElementById("sign-in").hidden);
    },
  },
];

test("axe-core finds no WCAG 2.1 A or AA violation, and no id stands twice, in any of the page's main states", async () => {
  for (const { name, account, answers = {}, act } of AXE_STATES) {
    const bridge = quietBridge(world(account));
    for (const [command, value] of Object.entries(answers)) bridge.answer(command, value);
    const p = await openPage(browser, bridge);
    await p.ready();
    await p.until(() => document.querySelectorAll(".char").length === 2);
    await act(p, bridge);
    assert.deepEqual(await axeViolations(p.page), [], name);
    const ids = await p.page.evaluate(() => [...document.querySelectorAll("[id]")].map((e) => e.id));
    assert.deepEqual(ids.filter((id, at) => ids.indexOf(id) !== at), [], `${name}: no id twice`);
    await p.close();
  }
});
