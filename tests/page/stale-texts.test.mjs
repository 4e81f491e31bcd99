// A message that describes a state is taken back when that state ends; one that is still true stays.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./lib/harness.mjs";
import { SIGNED_IN, SIGNED_OUT, character, count, overviewFile, previewFile, quietBridge, summary } from "./lib/records.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser.close());

const file = overviewFile();
const GONE = { hidden: true, level: "", text: "" };
const QUEUED = "The game saved. It'll be uploaded once the game has been quiet for a few minutes (in about 3 minutes).";

async function signedIn(p, bridge) {
  bridge.answer("sign_in_start", "https://brondal.example/link/authorize").answer("sign_in_finish", "Thrall#1234");
  bridge.answer("get_account", SIGNED_IN);
  await p.click("#sign-in-button");
  await p.untilText("#message", "Signed in as Thrall#1234.");
}

async function queued(p) {
  await p.emit("auto-upload-queued", 180);
  await p.untilText("#message", QUEUED);
}

async function refreshed(p, bridge, previews) {
  await bridge.waitForCall("preview", previews);
  await p.until(() => document.querySelector(".char") !== null);
}

const CASES = [
  {
    name: "signing out takes back who is signed in",
    options: { account: SIGNED_OUT },
    setup: signedIn,
    end: async (p, bridge) => {
      bridge.answer("sign_out", null).answer("get_account", SIGNED_OUT);
      await p.click("#sign-out");
      await p.untilText("#account", "Sign in with Battle.net");
    },
    shown: GONE,
  },
  {
    name: "an automatic upload with nothing new takes back the wait",
    setup: queued,
    end: async (p, bridge) => {
      await p.emit("auto-upload", { paths: [file.path], result: summary(), error: null });
      await refreshed(p, bridge, 2);
    },
    shown: GONE,
  },
  {
    name: "switching automatic upload off in the page drops the wait",
    options: { autoUpload: true },
    setup: queued,
    end: async (p, bridge) => {
      bridge.answer("set_auto_upload", null);
      await p.click("#auto-upload");
      await bridge.waitForCall("set_auto_upload");
      await p.until(() => !document.getElementById("auto-upload").checked);
    },
    shown: GONE,
  },
  {
    name: "switching it off from the tray drops the wait",
    options: { autoUpload: true },
    setup: queued,
    end: (p) => p.emit("auto-upload-changed", false),
    shown: GONE,
  },
  {
    name: "an upload's report stays through an automatic upload with nothing new",
    setup: async (p, bridge) => {
      bridge.answer("upload", summary({ sentCharacters: 1, sentSources: ["Stats"], sent: { session: 2 } }));
      await p.click("[data-upload]");
      await refreshed(p, bridge, 2);
    },
    end: async (p, bridge) => {
      await p.emit("auto-upload", { paths: [], result: summary(), error: null });
      await refreshed(p, bridge, 3);
    },
    shown: { hidden: false, level: "good", text: "Uploaded Stats for 1 character: 2 new sessions sent. See it on the site." },
  },
  {
    name: "the wait stays while automatic upload is switched on",
    setup: queued,
    end: (p) => p.emit("auto-upload-changed", true),
    shown: { hidden: false, level: "good", text: QUEUED },
  },
];

test("a text that is no longer true is taken back when its state ends", async () => {
  for (const { name, options = {}, setup, end, shown } of CASES) {
    const previewFiles = [previewFile(file, [character({ counts: [count("session", 2, 2)] })])];
    const bridge = quietBridge({ files: [file], previewFiles, account: SIGNED_IN, ...options });
    const p = await openPage(browser, bridge);
    await p.ready();
    await p.until(() => document.querySelector(".char") !== null);
    await setup(p, bridge);
    await end(p, bridge);
    assert.deepEqual(await p.message(), shown, name);
    await p.close();
  }
});
