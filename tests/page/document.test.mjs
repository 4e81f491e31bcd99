// The document under the program's policy: the script runs only with a matching integrity
// attribute, nothing inline is used, and the integrity tool keeps the two in step.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { SCRIPT_PATH, WEB_DIR, launchBrowser, openPage, scriptHash } from "./lib/harness.mjs";
import { quietBridge } from "./lib/records.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

test("the script tag's integrity is the hash of the script's bytes", () => {
  const html = readFileSync(join(WEB_DIR, "index.html"), "utf8");
  const tag = html.match(/<script\b[^>]*>/g);
  assert.equal(tag.length, 1, "one script tag");
  assert.match(tag[0], new RegExp(`src="${SCRIPT_PATH}"`));
  assert.ok(
    tag[0].includes(`integrity="sha256-${scriptHash()}"`),
    "run `node app/web/update-integrity.mjs` after changing the script",
  );
});

test("the integrity tool rewrites only the attribute, and refuses a document without the tag", () => {
  const folder = mkdtempSync(join(tmpdir(), "brondal-web-"));
  try {
    cpSync(WEB_DIR, folder, { recursive: true });
    const scriptFile = join(folder, SCRIPT_PATH);
    writeFileSync(scriptFile, readFileSync(scriptFile, "utf8") + "\n// changed\n");
    const before = readFileSync(join(folder, "index.html"), "utf8");
    execFileSync(process.execPath, [join(WEB_DIR, "update-integrity.mjs"), folder]);
    const after = readFileSync(join(folder, "index.html"), "utf8");

    const digest = createHash("sha256").update(readFileSync(scriptFile)).digest("base64");
    const strip = (text) => text.replace(/integrity="[^"]*"/, "");
    assert.equal(strip(after), strip(before));
    assert.ok(after.includes(`integrity="sha256-${digest}"`));

    writeFileSync(join(folder, "index.html"), before.replace(/ integrity="[^"]*"/, ""));
    const run = spawnSync(process.execPath, [join(WEB_DIR, "update-integrity.mjs"), folder], { encoding: "utf8" });
    assert.equal(run.status, 1);
    assert.match(run.stderr, /no script tag/);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("the page starts under the policy and lays out its sections", async () => {
  const p = await openPage(browser, quietBridge());
  await p.ready();
  const layout = await p.page.evaluate(() => ({
    sections: [...document.querySelectorAll("main > section, main > #message-area > section")].map((s) => [s.id, s.hidden]),
    advanced: [document.getElementById("advanced").getAttribute("aria-expanded"), document.getElementById("advanced-panel").hidden],
    icon: document.querySelector(".brand img").naturalWidth > 0,
    styled: getComputedStyle(document.body).backgroundColor,
  }));
  assert.deepEqual(layout, {
    sections: [
      ["update", true],
      ["sign-in", true],
      ["message", true],
      ["", false],
      ["", false],
    ],
    advanced: ["false", true],
    icon: true,
    styled: "rgb(12, 17, 24)",
  });
  await p.close();
});

test("the violation listener sees what the policy blocks", async () => {
  const p = await openPage(browser, quietBridge());
  await p.ready();
  await p.page.evaluate(() => document.body.insertAdjacentHTML("beforeend", '<b style="color:red">x</b>'));
  await p.until(() => window.__violations.length > 0, undefined, "a violation");
  await p.page.evaluate(() => (window.__violations = []));
  await p.close();
});

test("the icon is a 128 x 128 PNG, 8 bits per channel RGBA, not interlaced", async () => {
  const png = readFileSync(join(WEB_DIR, "icon.png"));
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], "signature");
  assert.equal(png.readUInt32BE(8), 13, "IHDR length");
  assert.equal(png.toString("latin1", 12, 16), "IHDR");
  const header = {
    width: png.readUInt32BE(16),
    height: png.readUInt32BE(20),
    bitDepth: png[24],
    colourType: png[25],
    interlace: png[28],
  };
  assert.deepEqual(header, { width: 128, height: 128, bitDepth: 8, colourType: 6, interlace: 0 });

  const p = await openPage(browser, quietBridge());
  await p.ready();
  const shown = await p.page.evaluate(() => {
    const img = document.querySelector(".brand img");
    return [img.naturalWidth, img.naturalHeight, img.width, img.height];
  });
  assert.deepEqual(shown, [128, 128, 32, 32], "decoded, and shown at 32 x 32");
  await p.close();
});
