// The page at the window sizes the program allows, with real-world texts: no button label wraps, the
// page is never wider than its window, a running upload has a look of its own, and control edges
// stand out 3:1 from what they border.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./lib/harness.mjs";
import { character, count, overviewFile, previewFile, quietBridge, summary, uploadStatus } from "./lib/records.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

const SIZES = [
  { width: 480, height: 480 },
  { width: 760, height: 700 },
];

const TOKEN = "C:\\Users\\Thrallmorganfield\\AppData\\Local\\Programs\\World-of-Warcraft-Classic-Era-Installation\\_classic_era_\\WTF";
const LONG_ACCOUNT = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ#1";
const NOTES = `Faster uploads for large guilds, fewer retries and a clearer report of what the site turned away.\nSee https://brondal.example/releases/0.4.0/notes-for-the-uploader-with-an-address-that-does-not-break-anywhere-at-all`;

function longWorld() {
  const first = overviewFile({ account: LONG_ACCOUNT, character: "Thrallmorganfield", realm: "Argent Dawn of the Long Realm Names" });
  const second = overviewFile({ account: "ACCOUNT2", character: "Jainaproudmooore" });
  return {
    files: [first, second],
    previewFiles: [
      previewFile(first, [character({ guid: "Player-1-01", name: "Thrallmorganfield", realm: "Argent Dawn of the Long Realm Names", counts: [count("profession update", 1234, 1234)] })]),
      previewFile(second, [], `Couldn't read ${TOKEN}\\Brondal_Stats.lua`),
    ],
    extraFolders: [TOKEN],
    account: { signedIn: true, battletag: "Thrallmorganf#123456", offline: true },
  };
}

// Every shown button whose label runs over more than one line, and every element that reaches past
// the window's right edge.
function faults() {
  const lines = (element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
  };
  const shown = (e) => e.getClientRects().length > 0;
  const width = document.documentElement.clientWidth;
  return {
    scrollWidth: document.documentElement.scrollWidth - width,
    wrapped: [...document.querySelectorAll("button:not(.char-toggle)")]
      .filter((b) => shown(b) && lines(b) > 1)
      .map((b) => b.innerText),
    outside: [...document.body.querySelectorAll("*")]
      .filter((e) => shown(e) && e.getBoundingClientRect().right > width + 0.5)
      .map((e) => `${e.tagName}.${e.className} ${e.innerText?.slice(0, 40)}`),
  };
}

test("no button label wraps and nothing reaches past the window, with long texts at each size", async () => {
  for (const size of SIZES) {
    const bridge = quietBridge(longWorld()).answer("check_for_update", { version: "0.4.0", notes: NOTES });
    const upload = bridge.hold("upload");
    const p = await openPage(browser, bridge);
    await p.page.setViewportSize(size);
    await p.ready();
    await p.until(() => !document.getElementById("update").hidden && document.querySelectorAll(".char").length === 1);
    await p.click(".char-toggle");
    await p.click("#advanced");
    await p.click(".file:first-child [data-upload]");
    await bridge.waitForCall("upload");
    await p.emit("auto-upload", { paths: [], result: null, error: `Couldn't read ${TOKEN}` });
    await p.until(() => document.getElementById("message").className === "bad");
    const where = `${size.width} x ${size.height}`;
    assert.deepEqual(await p.page.evaluate(faults), { scrollWidth: 0, wrapped: [], outside: [] }, `signed in, ${where}`);
    upload.release(summary());

    // Signed out, with the sign-in panel and its link open.
    bridge.answer("sign_out", null).answer("get_account", { signedIn: false, battletag: null, offline: false });
    bridge.answer("sign_in_start", `https://brondal.example/link/authorize?state=${"x".repeat(120)}`).hold("sign_in_finish");
    await p.click("#sign-out");
    await p.untilText("#account", "Sign in with Battle.net");
    await p.click("#sign-in-button");
    await p.until(() => !document.getElementById("sign-in").hidden);
    await p.page.evaluate(() => (navigator.clipboard.writeText = () => Promise.reject(new DOMException("denied"))));
    await p.click("#sign-in-copy");
    await p.until(() => document.querySelector("#sign-in code") !== null);
    assert.deepEqual(await p.page.evaluate(faults), { scrollWidth: 0, wrapped: [], outside: [] }, `signed out, ${where}`);
    await p.close();
  }
});

function looks() {
  const look = (b) => {
    const s = getComputedStyle(b);
    const ring = getComputedStyle(b, "::before");
    return { opacity: s.opacity, color: s.color, background: s.backgroundColor, border: s.borderTopColor, spinner: ring.animationName };
  };
  const [running, settled] = [...document.querySelectorAll("[data-upload]")];
  return { running: { text: running.innerText, ...look(running) }, settled: { text: settled.innerText, ...look(settled) } };
}

test("a running upload looks unlike a settled group, and stands still for reduced motion", async () => {
  const files = [overviewFile(), overviewFile({ account: "ACCOUNT2" })];
  const previewFiles = [previewFile(files[0], [character({ counts: [count("session", 2, 2)] })]), previewFile(files[1], [character()])];
  for (const [motion, spinner] of [
    ["no-preference", "turn"],
    ["reduce", "none"],
  ]) {
    const bridge = quietBridge({ files, previewFiles, account: { signedIn: true, battletag: "Thrall#1234", offline: false } });
    bridge.hold("upload");
    const p = await openPage(browser, bridge);
    await p.page.emulateMedia({ reducedMotion: motion });
    await p.ready();
    await p.until(() => document.querySelectorAll(".char").length === 2);
    await p.click(".file:first-child [data-upload]");
    await bridge.waitForCall("upload");
    const { running, settled } = await p.page.evaluate(looks);
    assert.deepEqual([running.text, settled.text], ["Uploading…", "Up to date"]);
    assert.equal(running.opacity, "1", "not the half-strength look of a disabled button");
    assert.notDeepEqual([running.color, running.background, running.border], [settled.color, settled.background, settled.border]);
    assert.equal(running.spinner, spinner, motion);
    assert.equal(settled.spinner, "none");
    assert.equal(await p.page.evaluate(() => document.querySelector(".file").getAttribute("aria-busy")), "true");
    await p.close();
  }
});

// WCAG's contrast ratio of two computed colours, each over the opaque colour behind it.
function edgeContrasts() {
  const rgb = (text) => text.match(/[\d.]+/g).map(Number);
  const luminance = ([r, g, b]) => {
    const channel = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const ratio = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)].sort((m, n) => n - m);
    return (x + 0.05) / (y + 0.05);
  };
  const behind = (element) => {
    for (let e = element; e; e = e.parentElement) {
      const c = rgb(getComputedStyle(e).backgroundColor);
      if (c.length === 3 || c[3] === 1) return c.slice(0, 3);
    }
    return rgb(getComputedStyle(document.body).backgroundColor);
  };
  const edges = [];
  const add = (name, element, inside, outside, side = "Top") => {
    const edge = rgb(getComputedStyle(element)[`border${side}Color`]).slice(0, 3);
    edges.push([name, Math.min(ratio(edge, inside), ratio(edge, outside))]);
  };
  for (const section of document.querySelectorAll("main > section:not([hidden])")) {
    add(`card ${section.className}`, section, behind(section), behind(section.parentElement));
  }
  const header = document.querySelector("header");
  add("header's line", header, behind(header), behind(header.parentElement), "Bottom");
  for (const button of document.querySelectorAll("button.quiet")) {
    add(`quiet button ${button.innerText}`, button, behind(button.parentElement), behind(button.parentElement));
  }
  const field = document.getElementById("server-url");
  add("address field", field, behind(field), behind(field.parentElement));
  return edges;
}

test("card edges, quiet-button borders and the address field's border stand out 3:1", async () => {
  const p = await openPage(browser, quietBridge({ extraFolders: ["/wow"], account: { signedIn: true, battletag: "Thrall#1234", offline: false } }));
  await p.ready();
  await p.click("#advanced");
  const edges = await p.page.evaluate(edgeContrasts);
  // Two cards, the header, My data, Sign out, Refresh, Add WoW folder…, Save, Remove and the field.
  assert.equal(edges.length, 10, JSON.stringify(edges));
  for (const [name, contrast] of edges) assert.ok(contrast >= 3, `${name}: ${contrast.toFixed(2)}:1`);
  await p.close();
});

// Where the parts of the first character row sit: its check box, chevron, the name's line boxes, the
// head's count and the counts of its unfolded modules.
function rowParts() {
  const box = (e) => e.getBoundingClientRect().toJSON();
  const head = document.querySelector(".char-head");
  const range = document.createRange();
  range.selectNodeContents(head.querySelector(".twisty + span"));
  return {
    box: box(head.querySelector("input")),
    chevron: box(head.querySelector(".twisty")),
    nameLines: [...range.getClientRects()].filter((r) => r.width > 0).map((r) => r.toJSON()),
    count: box(head.querySelector(".count")),
    moduleCounts: [...document.querySelectorAll(".char .modules .count")].map(box),
  };
}

test("a wrapped row keeps its check box and chevron beside its first line, and its counts line up", async () => {
  const stats = overviewFile({ character: "Thrallmorganfield", realm: "Argent Dawn of the Long Realm Names" });
  const guild = overviewFile({ source: "guild" });
  const thrall = (counts) => character({ guid: "Player-1-01", name: "Thrallmorganfield", realm: "Argent Dawn of the Long Realm Names", counts });
  const previewFiles = [
    previewFile(stats, [thrall([count("profession update", 1234, 1234)])]),
    previewFile(guild, [thrall([count("profession update", 3, 2)])]),
  ];
  for (const width of [480, 620, 760]) {
    const p = await openPage(browser, quietBridge({ files: [stats, guild], previewFiles, account: { signedIn: true, battletag: "Thrall#1234", offline: false } }));
    await p.page.setViewportSize({ width, height: 600 });
    await p.ready();
    await p.click(".char-toggle");
    await p.until(() => document.querySelectorAll(".modules .count").length === 2);
    const { box, chevron, nameLines, count: head, moduleCounts } = await p.page.evaluate(rowParts);
    const first = nameLines[0];
    const middle = (r) => (r.top + r.bottom) / 2;
    assert.ok(head.top >= first.bottom, `${width} px: the counts wrap below the name, as this test needs`);
    assert.ok(Math.abs(middle(box) - middle(first)) <= 1, `${width} px: the check box beside the first line: ${JSON.stringify([box, first])}`);
    assert.ok(Math.abs(middle(chevron) - middle(first)) <= 1, `${width} px: the chevron on the first line: ${JSON.stringify([chevron, first])}`);
    assert.ok(chevron.right <= first.left, `${width} px: the chevron before the name`);
    for (const module of moduleCounts) {
      assert.ok(Math.abs(module.right - head.right) <= 0.5, `${width} px: a module's count ends at ${module.right}, the head's at ${head.right}`);
    }
    await p.close();
  }
});

// Whether `after`, the text that follows a name in its row, is drawn after it and left to right: its
// first letter right of the name's text and left of its own last letter.
function drawnInOrder([selector, name, after]) {
  const container = document.querySelector(selector);
  const find = (text) => {
    const walker = document.createTreeWalker(container, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(text);
      if (at !== -1) return [node, at];
    }
    throw new Error(`no "${text}" in ${selector}`);
  };
  const rect = (node, from, to) => {
    const range = document.createRange();
    range.setStart(node, from);
    range.setEnd(node, to);
    return range.getBoundingClientRect();
  };
  const [nameNode, nameAt] = find(name);
  const [afterNode, afterAt] = find(after);
  const shown = rect(nameNode, nameAt, nameAt + name.length);
  const first = rect(afterNode, afterAt, afterAt + 1);
  const last = rect(afterNode, afterAt + after.length - 1, afterAt + after.length);
  return { afterName: first.left >= shown.right - 0.5, leftToRight: first.left < last.left };
}

test("a name with right-to-left controls turns only itself, never the rest of its row", async () => {
  // Each name opens an override and never closes it; the text after it has none of its own.
  const RLO = "\u202E";
  const file = overviewFile({ gameFolder: `${RLO}wow_copy`, character: `${RLO}Thrall` });
  const bridge = quietBridge({
    files: [file],
    previewFiles: [
      previewFile(file, [
        character({ name: `${RLO}Thrall`, counts: [count("session", 4, 2)] }),
        character({ guid: "Player-1-0B", name: "Jaina", realm: `${RLO}Argent Dawn`, counts: [count("session", 3, 3)] }),
      ]),
    ],
    account: { signedIn: true, battletag: `${RLO}Thrall#1234`, offline: true },
  });
  bridge.answer("upload", summary({
    sentCharacters: 1,
    sentSources: ["Stats"],
    sent: { session: 2 },
    statuses: [uploadStatus({ conflicts: [{ name: `${RLO}Rexxar`, reason: "character_claimed" }] })],
  }));
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.until(() => document.querySelectorAll(".char").length === 2);
  await p.click("[data-upload]");
  await p.until(() => document.getElementById("message").className === "warn");
  await bridge.waitForCall("preview", 2);
  await p.until(() => document.querySelectorAll(".char").length === 2);
  const CASES = [
    ["a character's name, then its realm", ".char:nth-child(1) .char-toggle", "Thrall", "Stormrage"],
    ["a realm, then the row's count", ".char:nth-child(2) .char-toggle", "Argent Dawn", "3 new sessions"],
    ["a game folder, then the account", ".file-title", "wow_copy", "ACCOUNT1"],
    ["a battletag, then the unreachable site", "#account", "Thrall#1234", "(site unreachable)"],
    ["a conflict's character, then why", "#message li", "Rexxar", "wasn't saved"],
  ];
  for (const [name, selector, shown, after] of CASES) {
    assert.deepEqual(await p.page.evaluate(drawnInOrder, [selector, shown, after]), { afterName: true, leftToRight: true }, name);
  }
  await p.close();
});
