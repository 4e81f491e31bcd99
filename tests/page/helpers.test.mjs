// The page's text helpers, loaded from the page script itself in a bare context.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import vm from "node:vm";
import { SCRIPT_PATH, WEB_DIR } from "./lib/harness.mjs";

process.env.TZ = "Asia/Tokyo";

function loadHelpers() {
  const file = join(WEB_DIR, SCRIPT_PATH);
  // Just enough of a window for the start-up to attach its listeners and wait forever.
  const context = vm.createContext({
    window: { __BRONDAL_INTERNALS__: { invoke: () => new Promise(() => {}), transformCallback: () => 0 } },
    document: { addEventListener() {}, getElementById: () => ({ addEventListener() {} }) },
    console,
  });
  vm.runInContext(readFileSync(file, "utf8"), context, { filename: file });
  const helpers = vm.runInContext(
    "({ escapeHtml, errorText, plural, joinList, formatTime, realmLabel, REALM_LABEL_RULES, FLAVOR_LABELS })",
    context,
  );
  return { ...helpers, inPage: (code) => vm.runInContext(code, context) };
}

const h = loadHelpers();

function table(fn, cases) {
  for (const [input, expected] of cases) assert.equal(fn(...input), expected, `for ${JSON.stringify(input)}`);
}

test("escapeHtml replaces the five markup characters and nothing else", () => {
  table(h.escapeHtml, [
    [["Thrall"], "Thrall"],
    [[`<img src=x onerror="a('b')">`], "&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;"],
    [["Tom & Jerry"], "Tom &amp; Jerry"],
    [["&amp;"], "&amp;amp;"],
    [["Ærendil — Quel'Thalas"], "Ærendil — Quel&#39;Thalas"],
  ]);
});

test("errorText keeps texts, takes an exception's message and writes anything else as JSON", () => {
  table(h.errorText, [
    [["Couldn't reach the site: timeout"], "Couldn't reach the site: timeout"],
    [[h.inPage("new TypeError('x is not a function')")], "x is not a function"],
    [[{ code: 7 }], '{"code":7}'],
    [[42], "42"],
    [[null], "null"],
  ]);
});

test("plural writes the grouped count and the noun's ending", () => {
  table(h.plural, [
    [[1, "character"], "1 character"],
    [[0, "character"], "0 characters"],
    [[2, "new catch"], "2 new catches"],
    [[1234, "gap"], "1,234 gaps"],
    [[3, "new profession update"], "3 new profession updates"],
    [[2, "pass"], "2 passes"],
    [[2, "box"], "2 boxes"],
    [[2, "dish"], "2 dishes"],
    [[2, "path segment"], "2 path segments"],
  ]);
});

test("joinList joins with commas and a final and", () => {
  table(h.joinList, [
    [[[]], ""],
    [[["Stats"]], "Stats"],
    [[["Stats", "Guild"]], "Stats and Guild"],
    [[["Stats", "Guild", "Fishing"]], "Stats, Guild and Fishing"],
  ]);
});

test("formatTime gives never for no time and the local date and time otherwise", () => {
  table(h.formatTime, [
    [[undefined], "never"],
    [[null], "never"],
    [[0], "never"],
  ]);
  // Seconds, not milliseconds, shown in the local zone (Tokyo is nine hours ahead of UTC).
  assert.equal(h.formatTime(1700000000).replace(/\s/g, " "), "11/15/2023, 7:13:20 AM");
});

test("realmLabel matches whole ASCII words, the first rule winning", () => {
  table(h.realmLabel, [
    [["rp pvp"], "RP-PvP"],
    [["RP_PvP"], "RP-PvP"],
    [["RPPVP"], "RP-PvP"],
    [["Rp-Pvp"], "RP-PvP"],
    [["Moon Guard RP\tPvP"], "RP-PvP"],
    [["RP  PvP"], "PvP"],
    [["Hardcore PvP"], "PvP"],
    [["PvE-RP"], "PvE"],
    [["RP-PvP2"], "RP"],
    [["Hardcore"], "Hardcore"],
    [["xRP"], "xRP"],
    [["RP2"], "RP2"],
    [["PvPers"], "PvPers"],
    [["ÄRP"], "RP"],
    [["  Argent Dawn  "], "Argent Dawn"],
    [[undefined], ""],
    [[null], ""],
  ]);
});

test("the label tables hold the shown names", () => {
  assert.deepEqual(
    [...h.REALM_LABEL_RULES.map((r) => r.label)],
    ["RP-PvP", "PvP", "PvE", "RP", "Hardcore"],
  );
  assert.deepEqual(
    { ...h.FLAVOR_LABELS },
    {
      _classic_era_: "Classic Era",
      _classic_: "Classic",
      _anniversary_: "Anniversary",
      _retail_: "Retail",
      _ptr_: "PTR",
      _beta_: "Beta",
    },
  );
});
