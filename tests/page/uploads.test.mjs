// Uploads from the page and automatic uploads: the busy state, the reports, failures and the
// estimate of a queued upload.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./lib/harness.mjs";
import {
  SIGNED_IN,
  SIGNED_OUT,
  character,
  count,
  overviewFile,
  previewFile,
  quietBridge,
  summary,
  uploadStatus,
} from "./lib/records.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

const thrallFile = overviewFile();
const jainaFile = overviewFile({ character: "Jaina" });
const otherAccount = overviewFile({ account: "ACCOUNT2", character: "Rexxar" });

function signedInBridge() {
  const fresh = [count("session", 5, 2)];
  return quietBridge({
    files: [thrallFile, jainaFile, otherAccount],
    previewFiles: [
      previewFile(thrallFile, [character({ guid: "Player-1-01", counts: fresh })]),
      previewFile(jainaFile, [character({ guid: "Player-1-02", name: "Jaina", counts: fresh })]),
      previewFile(otherAccount, [character({ guid: "Player-1-03", name: "Rexxar", counts: fresh })]),
    ],
    account: SIGNED_IN,
  });
}

// Whether each group's Upload button and boxes are out of use: disabled, or marked unavailable where the
// button keeps the focus.
const groupState = (p) =>
  p.page.evaluate(() =>
    [...document.querySelectorAll(".file")].map((g) => {
      const unavailable = (c) => c.disabled || c.getAttribute("aria-disabled") === "true";
      const button = g.querySelector("[data-upload]");
      const boxes = [...g.querySelectorAll("input[data-guid]")];
      return [button.innerText, unavailable(button), boxes.every(unavailable)];
    }),
  );

async function ready(bridge) {
  const p = await openPage(browser, bridge);
  await p.ready();
  await p.until(() => document.querySelectorAll(".char").length === 3);
  return p;
}

test("a group stays busy through an automatic upload's redraw until its own upload answers", async () => {
  const bridge = signedInBridge();
  const p = await ready(bridge);
  const upload = bridge.hold("upload");
  await p.click(".file:first-child [data-upload]");
  await bridge.waitForCall("upload");
  assert.deepEqual(bridge.argsOf("upload"), [{ paths: [thrallFile.path, jainaFile.path] }]);
  assert.deepEqual(await groupState(p), [
    ["Uploading…", true, true],
    ["Upload", false, false],
  ]);

  // Meanwhile the game saves and an automatic upload of the other account ends.
  await p.emit("auto-upload-queued", 150);
  assert.equal((await p.message()).text, "The game saved. It'll be uploaded once the game has been quiet for a few minutes (in about 3 minutes).");
  const auto = summary({ sentCharacters: 1, sentSources: ["Stats"], sent: { session: 2 } });
  await p.emit("auto-upload", { paths: [otherAccount.path], result: auto, error: null });
  await bridge.waitForCall("preview", 2);
  assert.equal((await p.message()).text, "Auto-uploaded Stats for 1 character: 2 new sessions sent. See it on the site.");
  await p.until(() => document.querySelectorAll(".char").length === 3);
  assert.deepEqual((await groupState(p))[0], ["Uploading…", true, true]);

  upload.release(summary({ sentCharacters: 2, sentSources: ["Stats"], sent: { session: 4 } }));
  await bridge.waitForCall("preview", 3);
  assert.equal((await p.message()).text, "Uploaded Stats for 2 characters: 4 new sessions sent. See it on the site.");
  await p.until(() => document.querySelector("[data-upload]").innerText === "Upload");
  assert.deepEqual((await groupState(p))[0], ["Upload", false, false]);

  await p.click("#message #see-on-site");
  await bridge.waitForCall("open_my_data");
  await p.close();
});

const REPORTS = [
  {
    name: "nothing sent",
    summary: summary(),
    level: "good",
    text: "Nothing new to upload: the site already has everything.",
  },
  {
    name: "nothing sent, one warning",
    automatic: true,
    summary: summary({ warnings: ["Thrall (Stormrage): <unreadable> file"] }),
    level: "warn",
    text: "Nothing new to upload: the site already has everything.\nThrall (Stormrage): <unreadable> file",
  },
  {
    name: "a failed status without an error wins over everything",
    summary: summary({
      sentCharacters: 2,
      sentSources: ["Stats"],
      warnings: ["w"],
      statuses: [
        uploadStatus({ conflicts: [{ guid: "g", name: "n", reason: "character_claimed" }] }),
        uploadStatus({ status: "failed" }),
        uploadStatus({ status: "failed", error: "later" }),
      ],
    }),
    level: "bad",
    text: "The site couldn't process the upload.",
  },
  {
    name: "a failed status's own error",
    automatic: true,
    summary: summary({ sentCharacters: 1, statuses: [uploadStatus({ status: "failed", error: "Bad <payload>" })] }),
    level: "bad",
    text: "Bad <payload>",
  },
  {
    name: "characters sent with no items",
    summary: summary({ sentCharacters: 3, sentSources: ["Stats"], sent: { session: 0 } }),
    level: "good",
    text: "Uploaded Stats for 3 characters. See it on the site.",
  },
  {
    name: "the whole report",
    summary: summary({
      sentCharacters: 1234,
      sentSources: ["Stats", "Guild", "Fishing"],
      sent: { catch: 1, "path segment": 0, "profession update": 3, session: 12 },
      statuses: [
        uploadStatus({
          rejections: { too_old: 2, bad_zone_id: 1234 },
          conflicts: [{ guid: "Player-1-01", name: "<b>Thrall</b>", reason: "character_claimed" }],
          gapsCount: 2,
        }),
        uploadStatus({
          status: "pending",
          rejections: { too_old: 3 },
          conflicts: [{ guid: "Player-1-02", name: "Jaina", reason: "constructor" }],
          gapsCount: 3,
        }),
        uploadStatus({ gapsCount: "7" }),
      ],
      warnings: ["Rexxar (Stormrage): Couldn't read the file"],
    }),
    level: "warn",
    text:
      "Uploaded Stats, Guild and Fishing for 1,234 characters: 1 new catch and 3 new profession updates and 12 new sessions sent. " +
      "The site is still processing it; it'll show up shortly. See it on the site.\n" +
      "<b>Thrall</b> wasn't saved: this character belongs to another Battle.net account.\n" +
      "Jaina wasn't saved: the site turned it away.\n" +
      "5 gaps in the travel path: the addon dropped its oldest path data before it was uploaded. Upload more often to avoid this.\n" +
      "5 left out: too old.\n" +
      "1234 left out: bad zone id.\n" +
      "Rexxar (Stormrage): Couldn't read the file",
    bold: ["1 new catch"],
  },
];

test("upload reports, from the page and from automatic uploads", async () => {
  for (const { name, summary: result, automatic = false, level, text, bold } of REPORTS) {
    const bridge = signedInBridge().answer("upload", result);
    const p = await ready(bridge);
    if (automatic) await p.emit("auto-upload", { paths: [], result, error: null });
    else await p.click(".file:first-child [data-upload]");
    await bridge.waitForCall("preview", 2);
    const shown = await p.message();
    const expected = automatic ? text.replace(/^Uploaded/, "Auto-uploaded") : text;
    assert.deepEqual(shown, { hidden: false, level, text: expected }, name);
    if (bold) assert.deepEqual(await p.page.evaluate(() => [...document.querySelectorAll("#message b")].map((b) => b.innerText)), bold);
    await p.close();
  }
});

test("an automatic upload that sent nothing takes back the queued notice; one that failed says so", async () => {
  const bridge = signedInBridge();
  const p = await ready(bridge);
  const gone = { hidden: true, level: "", text: "" };
  await p.emit("auto-upload-queued", 0);
  await p.emit("auto-upload", { paths: [], result: summary(), error: null });
  await bridge.waitForCall("preview", 2);
  assert.deepEqual(await p.message(), gone, "the queue it told of has been taken");

  await p.emit("auto-upload-queued", 0);
  await p.emit("auto-upload", { paths: [], result: null, error: null });
  await bridge.waitForCall("preview", 3);
  assert.deepEqual(await p.message(), gone);

  await p.emit("auto-upload", { paths: [], result: null, error: "These characters are already uploading." });
  await bridge.waitForCall("preview", 4);
  assert.deepEqual(await p.message(), { hidden: false, level: "bad", text: "Auto-upload failed: These characters are already uploading." });
  await p.close();
});

test("the queued upload's estimate in minutes", async () => {
  const p = await ready(signedInBridge());
  for (const [seconds, minutes] of [
    [0, "1 minute"],
    [89, "1 minute"],
    [90, "2 minutes"],
    [150, "3 minutes"],
    [180, "3 minutes"],
    [900, "15 minutes"],
  ]) {
    await p.emit("auto-upload-queued", seconds);
    assert.equal((await p.message()).text, `The game saved. It'll be uploaded once the game has been quiet for a few minutes (in about ${minutes}).`);
  }
  await p.close();
});

test("a failed upload is shown as sent; only a signed-out one reloads the account", async () => {
  for (const [error, reloads] of [
    ["The uploader is signed out. Sign in again.", true],
    ["Couldn't reach the site: <timeout> & \"more\"\n  second line", false],
  ]) {
    const bridge = signedInBridge().fail("upload", error);
    const p = await ready(bridge);
    bridge.answer("get_account", SIGNED_OUT);
    const before = bridge.calls.length;
    await p.click(".file:first-child [data-upload]");
    await bridge.waitForCall("preview", 2);
    const expected = ["upload", ...(reloads ? ["get_account"] : []), "get_overview", "preview"];
    assert.deepEqual(bridge.names().slice(before), expected);
    const shown = await p.page.evaluate(() => {
      const m = document.getElementById("message");
      return [m.className, m.innerText, m.children.length];
    });
    assert.deepEqual(shown, ["bad", error, 0], "the text exactly, line breaks and spaces kept, no markup");
    await p.until(() => document.querySelectorAll(".char").length === 3);
    const [first] = await groupState(p);
    assert.deepEqual(first, ["Upload", reloads, false]);
    if (reloads) assert.equal(await p.text("#account"), "Sign in with Battle.net");
    await p.close();
  }
});
