// The characters list: files grouped by game folder and account, characters merged across sources,
// problem rows, the Upload button's states and including or excluding a character.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./lib/harness.mjs";
import {
  SIGNED_IN,
  character,
  count,
  overviewFile,
  previewFile,
  quietBridge,
} from "./lib/records.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

const THRALL = "Player-1-0A";
const JAINA = "Player-1-0B";

// One retail account with all three files (listed fishing first), and a classic account whose stats
// file holds the same character.
const retailStats = overviewFile({ source: "stats", lastUploaded: 1700000000 });
const retailGuild = overviewFile({ source: "guild", lastUploaded: 1600000000 });
const retailFishing = overviewFile({ source: "fishing" });
const classicStats = overviewFile({ source: "stats", gameFolder: "_classic_era_" });

function world({ included = true, fresh = 0, compared = true, account = SIGNED_IN } = {}) {
  const thrall = (counts) => character({ guid: THRALL, name: "Thrall", realm: "Stormrage RP", counts, included });
  return {
    files: [retailFishing, retailStats, retailGuild, classicStats],
    previewFiles: [
      previewFile(retailFishing, [thrall([count("catch", 12, fresh)])]),
      previewFile(retailStats, [thrall([count("session", 4, 0)])]),
      previewFile(retailGuild, [
        thrall([count("profession update", 3, 0)]),
        character({ guid: JAINA, name: "Jaina", realm: "Stormrage", counts: [count("profession update", 1, 0)], included }),
      ]),
      previewFile(classicStats, [thrall([count("session", 1, 0)])]),
    ],
    compared,
    account,
  };
}

function groups(p) {
  return p.page.evaluate(() =>
    [...document.querySelectorAll("#files .file")].map((group) => ({
      title: group.querySelector(".file-title").innerText,
      last: group.querySelector(".file-head .muted").innerText,
      button: group.querySelector("[data-upload]").innerText,
      enabled: !group.querySelector("[data-upload]").disabled,
      rows: [...group.querySelectorAll(".chars > li")].map((li) => li.innerText.replace(/\s+/g, " ").trim()),
    })),
  );
}

test("files are grouped by game folder and account and a character's sources merge into one row", async () => {
  const p = await openPage(browser, quietBridge(world()));
  await p.ready();
  await p.untilText("#files .chars > li", "Thrall RP Stats · Guild · Fishing");
  assert.deepEqual(await groups(p), [
    {
      title: "Retail · ACCOUNT1",
      last: "Last uploaded 11/15/2023, 7:13:20 AM",
      button: "Up to date",
      enabled: false,
      rows: ["Thrall RP Stats · Guild · Fishing", "Jaina Stormrage Guild"],
    },
    {
      title: "Classic Era · ACCOUNT1",
      last: "Last uploaded never",
      button: "Up to date",
      enabled: false,
      rows: ["Thrall RP Stats"],
    },
  ]);

  await p.click('.file:first-child .char:first-child .char-toggle');
  const unfolded = await p.page.evaluate(() => {
    const row = document.querySelector(".char.open");
    return {
      expanded: row.querySelector(".char-toggle").getAttribute("aria-expanded"),
      tip: row.querySelector(".char-toggle").title,
      modules: [...row.querySelectorAll(".modules li")].map((li) => li.innerText.replace(/\s+/g, " ").trim()),
    };
  });
  assert.deepEqual(unfolded, {
    expanded: "true",
    tip: "Hide modules",
    modules: ["Stats 4 sessions", "Guild 3 profession updates", "Fishing 12 catches"],
  });
  await p.close();
});

test("what is new shows in the head and the module rows only when compared with the site", async () => {
  for (const [compared, head, module] of [
    [true, "Thrall RP 1 new catch", "Fishing 12 catches · 1 new catch"],
    [false, "Thrall RP Stats · Guild · Fishing", "Fishing 12 catches"],
  ]) {
    const p = await openPage(browser, quietBridge(world({ fresh: 1, compared })));
    await p.ready();
    await p.click('.file:first-child .char:first-child .char-toggle');
    assert.equal(await p.text(".char.open .char-head"), head);
    assert.equal(await p.text(".char.open .modules li:last-child"), module);
    assert.equal((await groups(p))[0].button, "Upload");
    await p.close();
  }
});

test("files that cannot be shown become problem rows", async () => {
  const missing = overviewFile({ character: "Arthas", realm: "Hardcore PvP" });
  const failed = overviewFile({ source: "guild", account: "ACCOUNT2" });
  const empty = overviewFile({ character: "Sylvanas", account: "ACCOUNT2" });
  const good = overviewFile({ character: "Anduin", account: "ACCOUNT2" });
  const files = [missing, failed, empty, good];
  const previewFiles = [
    previewFile(failed, [], "Brondal Guild's data is from an older version. Log in to the game once."),
    previewFile(empty, []),
    previewFile(good, [character({ guid: "Player-1-0C", name: "Anduin", counts: [count("session", 3, 3)] })]),
  ];
  const p = await openPage(browser, quietBridge({ files, previewFiles, account: SIGNED_IN }));
  await p.ready();
  await p.until(() => document.querySelectorAll(".problem").length === 3);
  assert.deepEqual(
    (await groups(p)).map((g) => g.rows),
    [
      ["Arthas PvP Couldn't read this file"],
      [
        "Anduin Stormrage 3 new sessions",
        "Guild (account) Brondal Guild's data is from an older version. Log in to the game once.",
        "Sylvanas Stormrage No characters in this file yet",
      ],
    ],
  );
  assert.deepEqual(
    (await groups(p)).map((g) => [g.button, g.enabled]),
    [
      ["Upload", false],
      ["Upload", true],
    ],
  );
  await p.close();

  // A failed preview: every file is a problem row with its text, labels from the overview alone.
  const bridge = quietBridge({ files: [missing, failed], account: SIGNED_IN }).fail("preview", "Couldn't reach the site: timeout");
  const q = await openPage(browser, bridge);
  await q.ready();
  await q.until(() => document.querySelectorAll(".problem").length === 2);
  assert.deepEqual((await groups(q)).map((g) => g.rows), [
    ["Arthas PvP Couldn't reach the site: timeout"],
    ["guild (account) Couldn't reach the site: timeout"],
  ]);
  assert.equal((await q.message()).hidden, true);
  await q.close();
});

test("a game folder missing from the labels is titled by its own name", async () => {
  const file = overviewFile({ gameFolder: "constructor" });
  const p = await openPage(browser, quietBridge({ files: [file] }));
  await p.ready();
  assert.equal(await p.text(".file-title"), "constructor · ACCOUNT1");
  await p.close();
});

test("the Upload button follows the account, the choice of characters and what is new", async () => {
  const cases = [
    { name: "signed out", options: { fresh: 1, account: { ...SIGNED_IN, signedIn: false } }, button: "Upload", enabled: false },
    { name: "something new", options: { fresh: 1 }, button: "Upload", enabled: true },
    { name: "nothing new", options: {}, button: "Up to date", enabled: false },
    { name: "not compared", options: { compared: false }, button: "Upload", enabled: true },
    { name: "everything excluded", options: { fresh: 1, included: false }, button: "Upload", enabled: false },
  ];
  for (const { name, options, button, enabled } of cases) {
    const p = await openPage(browser, quietBridge(world(options)));
    await p.ready();
    await p.until(() => !document.querySelector("#files").innerText.includes("Reading files"));
    const [retail] = await groups(p);
    assert.deepEqual([retail.button, retail.enabled], [button, enabled], name);
    await p.close();
  }
});

test("the Upload button carries the chosen files and ignores excluded characters with news", async () => {
  const keep = overviewFile({ character: "Thrall" });
  const skip = overviewFile({ character: "Garrosh" });
  const onlySecond = overviewFile({ character: "Rexxar" });
  const files = [keep, skip, onlySecond];
  const previewFiles = [
    previewFile(keep, [character({ guid: "Player-1-01" })]),
    previewFile(skip, [character({ guid: "Player-1-02", included: false, counts: [count("session", 9, 9)] })]),
    previewFile(onlySecond, [character({ guid: "Player-1-03", counts: [count("session", 2, 0), count("path segment", 5, 5)] })]),
  ];
  const p = await openPage(browser, quietBridge({ files, previewFiles, account: SIGNED_IN }));
  await p.ready();
  await p.until(() => document.querySelectorAll(".char").length === 3);
  const button = await p.page.evaluate(() => {
    const b = document.querySelector("[data-upload]");
    return [b.innerText, b.disabled, JSON.parse(b.dataset.upload)];
  });
  // Only the first count tells what is new in the row, but any count keeps the group from being up to date.
  assert.deepEqual(button, ["Upload", false, [keep.path, onlySecond.path]]);
  assert.equal(await p.text(".char:nth-child(3) .count"), "Stats");

  // Without the third file's news everything chosen is known: the excluded character's news don't count.
  const upToDate = quietBridge({ files, previewFiles: previewFiles.slice(0, 2), account: SIGNED_IN });
  const q = await openPage(browser, upToDate);
  await q.ready();
  await q.until(() => document.querySelectorAll(".char").length === 2);
  assert.equal(await q.text("[data-upload]"), "Up to date");
  await q.close();
  await p.close();
});

test("including a character goes source by source, and a failure leaves the rest as it was", async () => {
  const bridge = quietBridge(world({ included: false, fresh: 2 }));
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.until(() => document.querySelectorAll(".char").length === 3);

  // The head box ticks every source; the second call fails.
  const first = bridge.hold("set_character_included");
  await p.click('.file:first-child .char:first-child input[data-guid]');
  await bridge.waitForCall("set_character_included");
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(bridge.count("set_character_included"), 1, "one call at a time");
  let calls = 0;
  bridge.on("set_character_included", async () => {
    if (++calls === 1) throw new (await import("./lib/harness.mjs")).Refusal("Couldn't save settings: <b>disk</b> full");
  });
  first.release();
  await p.until(() => !document.getElementById("message").hidden);

  assert.deepEqual(bridge.argsOf("set_character_included"), [
    { source: "stats", guid: THRALL, included: true },
    { source: "guild", guid: THRALL, included: true },
  ]);
  assert.deepEqual(await p.message(), { hidden: false, level: "bad", text: "Couldn't save settings: <b>disk</b> full" });
  const boxes = () =>
    p.page.evaluate(() =>
      [...document.querySelectorAll(".char-head input")].map((b) => [b.checked, b.indeterminate]),
    );
  // Stats changed in both game folders; guild and fishing stay excluded.
  assert.deepEqual(await boxes(), [
    [false, true],
    [false, false],
    [true, false],
  ]);
  assert.equal(await p.text(".file:first-child .char:first-child .count"), "Stats · Guild · Fishing");

  // Unfolded, the module boxes show the same; clicking the mixed head box includes all three.
  await p.click('.file:first-child .char:first-child .char-toggle');
  assert.deepEqual(
    await p.page.evaluate(() => [...document.querySelectorAll(".modules input")].map((b) => [b.dataset.source, b.checked])),
    [
      ["stats", true],
      ["guild", false],
      ["fishing", false],
    ],
  );
  await p.click('.char.open input[data-sources]');
  // The click checks the box at once; the three calls go one after the other.
  await bridge.waitForCall("set_character_included", 5);
  await p.until(() => document.querySelector(".char.open input[data-sources]").checked);
  assert.deepEqual(
    bridge.argsOf("set_character_included").slice(2).map((a) => [a.source, a.included]),
    [
      ["stats", true],
      ["guild", true],
      ["fishing", true],
    ],
  );
  await p.untilText(".char.open .char-head .count", "2 new catches");

  // A module box that fails returns to its state.
  bridge.fail("set_character_included", "Couldn't save settings: read-only");
  await p.click('.modules input[data-source="guild"]');
  await p.untilText("#message", "Couldn't save settings: read-only");
  assert.equal(await p.page.evaluate(() => document.querySelector('.modules input[data-source="guild"]').checked), true);
  await p.close();
});

test("hostile names, paths and errors are shown literally and round-trip through the attributes", async () => {
  const evil = `<img src=x onerror="window.pwned=1">`;
  const guid = `Player-1-"'><b>`;
  const file = overviewFile({
    gameFolder: `<i>_x_</i>`,
    account: `</div><b>A&B</b>`,
    character: evil,
    path: `/wow/a "quoted" & 'odd' <path>.lua`,
  });
  const broken = overviewFile({ source: "guild", gameFolder: `<i>_x_</i>`, account: `</div><b>A&B</b>` });
  const previewFiles = [
    previewFile(file, [character({ guid, name: evil, realm: `Realm "RP" & 'Co'`, knownToSite: false, counts: [count(`<u>catch</u>`, 2, 1)] })]),
    previewFile(broken, [], `Couldn't read <script>alert(1)</script> "file"`),
  ];
  const bridge = quietBridge({ files: [file, broken], previewFiles, account: SIGNED_IN }).answer("set_character_included", null);
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.until(() => document.querySelectorAll(".char").length === 1);
  await p.click(".char-toggle");
  assert.equal(await p.text(".file-title"), `<i>_x_</i> · </div><b>A&B</b>`);
  assert.equal(await p.text(".char-head"), `${evil} RP 1 new <u>catch</u>`);
  assert.equal(await p.text(".modules li"), `Stats 2 <u>catch</u>s · 1 new <u>catch</u>`);
  assert.equal(await p.text(".problem"), `Guild (account) Couldn't read <script>alert(1)</script> "file"`);
  const injected = await p.page.evaluate(() => ({
    elements: document.querySelectorAll("#files img, #files b, #files i, #files u, #files script").length,
    pwned: window.pwned,
    label: document.querySelector("input[data-sources]").getAttribute("aria-label"),
  }));
  assert.deepEqual(injected, { elements: 0, pwned: undefined, label: `Upload ${evil}` });

  await p.click(".modules input");
  await bridge.waitForCall("set_character_included");
  assert.deepEqual(bridge.argsOf("set_character_included"), [{ source: "stats", guid, included: false }]);
  await p.until(() => !document.querySelector(".modules input").checked);
  await p.click(".modules input");
  await bridge.waitForCall("set_character_included", 2);
  bridge.answer("upload", { paths: [], statuses: [], sentCharacters: 0, sentSources: [], sent: {}, warnings: [] });
  await p.until(() => document.querySelector("[data-upload]").disabled === false);
  await p.click("[data-upload]");
  await bridge.waitForCall("upload");
  assert.deepEqual(bridge.argsOf("upload"), [{ paths: [file.path] }]);
  await p.close();
});

test("two installs holding the same game folder and account are groups of their own, each with its own files", async () => {
  // An old copy of the game beside the new one, on Windows paths: the same character in both, each
  // fishing file with its own catches.
  const install = (root, catches, fresh) => {
    const base = `${root}\\_retail_\\WTF\\Account\\ACCOUNT1`;
    const fishing = { ...overviewFile({ source: "fishing" }), path: `${base}\\SavedVariables\\Brondal_Fishing.lua`, coreFile: `${base}\\SavedVariables\\Brondal.lua` };
    return { fishing, entry: previewFile(fishing, [character({ guid: THRALL, counts: [count("catch", catches, fresh)] })]) };
  };
  const current = install("C:\\Program Files (x86)\\World of Warcraft", 12, 2);
  const old = install("D:\\Games\\World of Warcraft", 5, 0);
  const lone = overviewFile({ source: "stats", account: "ACCOUNT2" });
  const files = [current.fishing, lone, old.fishing];
  const previewFiles = [current.entry, previewFile(lone, [character({ guid: JAINA, name: "Jaina" })]), old.entry];
  const p = await openPage(browser, quietBridge({ files, previewFiles, account: SIGNED_IN }));
  await p.ready();
  await p.until(() => document.querySelectorAll(".char").length === 3);
  const shown = await p.page.evaluate(() =>
    [...document.querySelectorAll("#files .file")].map((group) => ({
      heading: group.querySelector(".file-head > div").innerText.split("\n").filter((line) => !line.startsWith("Last uploaded")),
      rows: [...group.querySelectorAll(".chars > li")].map((li) => li.innerText.replace(/\s+/g, " ").trim()),
      upload: [group.querySelector("[data-upload]").innerText, JSON.parse(group.querySelector("[data-upload]").dataset.upload)],
    })),
  );
  assert.deepEqual(shown, [
    {
      heading: ["Retail · ACCOUNT1", "C:\\Program Files (x86)\\World of Warcraft"],
      rows: ["Thrall Stormrage 2 new catches"],
      upload: ["Upload", [current.fishing.path]],
    },
    { heading: ["Retail · ACCOUNT2"], rows: ["Jaina Stormrage Stats"], upload: ["Up to date", [lone.path]] },
    {
      heading: ["Retail · ACCOUNT1", "D:\\Games\\World of Warcraft"],
      rows: ["Thrall Stormrage Fishing"],
      upload: ["Up to date", [old.fishing.path]],
    },
  ]);

  // The same character folds in each install on its own.
  const modules = () =>
    p.page.evaluate(() => [...document.querySelectorAll(".char.open .modules li")].map((li) => li.innerText.replace(/\s+/g, " ").trim()));
  const expanded = () => p.page.evaluate(() => [...document.querySelectorAll(".char-toggle")].map((b) => b.getAttribute("aria-expanded")));
  await p.page.evaluate(() => document.querySelectorAll(".char-toggle")[2].click());
  await p.until(() => document.querySelector(".char.open .modules") !== null);
  assert.deepEqual(await expanded(), ["false", "false", "true"], "one press unfolds one install's row");
  assert.deepEqual(await modules(), ["Fishing 5 catches"]);
  await p.page.evaluate(() => document.querySelectorAll(".char-toggle")[0].click());
  await p.until(() => document.querySelectorAll(".char.open").length === 2);
  assert.deepEqual(await modules(), ["Fishing 12 catches · 2 new catches", "Fishing 5 catches"], "each install's counts, not the two added up");
  await p.page.evaluate(() => document.querySelectorAll(".char-toggle")[2].click());
  await p.until(() => document.querySelectorAll(".char.open").length === 1);
  assert.deepEqual(await expanded(), ["true", "false", "false"], "and folds back alone");
  await p.close();
});
