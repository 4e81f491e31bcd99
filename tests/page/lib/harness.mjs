// Runs the page in Debian's Chromium against a fake bridge whose answers the tests control, served
// with the policy header that the program sends, under a fake clock.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

export const WEB_DIR = fileURLToPath(new URL("../../../app/web/", import.meta.url));
export const SCRIPT_PATH = "/assets/index-DtIE0PM8.js";
const ORIGIN = "https://app.brondal.test";

// The program's configured policy; the shell adds the script's hash as the only script source.
export const CONFIGURED_POLICY = "default-src 'self'; connect-src 'none'; img-src 'self' data:; style-src 'self'";

// CTest installs the pinned packages outside the source tree and says where.
const require = createRequire(join(process.env.BRONDAL_PAGE_MODULES ?? fileURLToPath(new URL("..", import.meta.url)), "x.js"));
const { chromium } = require("playwright-core");

/** The path of a file in one of the pinned packages. */
export function pinnedFile(specifier) {
  return require.resolve(specifier);
}

export function scriptHash() {
  return createHash("sha256").update(readFileSync(join(WEB_DIR, SCRIPT_PATH))).digest("base64");
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "brondal-page-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.BRONDAL_CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--headless",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    locale: "en-US",
    timezoneId: "Asia/Tokyo",
    viewport: { width: 760, height: 700 },
  });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: ORIGIN });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** A failed command: the bridge rejects with this text. */
export class Refusal {
  constructor(text) {
    this.text = text;
  }
}

export function deferred() {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
}

/** Holds every call of one command until released with an answer or a failure. */
export class Gate {
  #opened = deferred();
  async wait() {
    const outcome = await this.#opened.promise;
    if (outcome.refusal) throw new Refusal(outcome.refusal);
    return outcome.value;
  }
  release(value = null) {
    this.#opened.resolve({ value });
  }
  refuse(text) {
    this.#opened.resolve({ refusal: text });
  }
}

export class FakeBridge {
  calls = [];
  #handlers = new Map();
  #waiters = [];
  #listenerIds = 0;

  constructor() {
    this.on("event|listen", () => ++this.#listenerIds);
  }

  on(name, handler) {
    this.#handlers.set(name, handler);
    return this;
  }
  answer(name, value) {
    return this.on(name, () => structuredClone(value));
  }
  fail(name, text) {
    return this.on(name, () => {
      throw new Refusal(text);
    });
  }
  hold(name) {
    const gate = new Gate();
    this.on(name, () => gate.wait());
    return gate;
  }

  async invoke(name, args) {
    this.calls.push({ name, args });
    for (const waiter of [...this.#waiters]) waiter();
    const handler = this.#handlers.get(name);
    try {
      if (!handler) throw new Refusal(`Command ${name} not found`);
      return { value: (await handler(args)) ?? null };
    } catch (error) {
      if (error instanceof Refusal) return { error: error.text };
      throw error;
    }
  }

  names() {
    return this.calls.map((c) => c.name);
  }
  argsOf(name) {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }
  count(name) {
    return this.argsOf(name).length;
  }
  waitForCall(name, count = 1) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.#waiters.splice(this.#waiters.indexOf(check), 1);
        reject(new Error(`no call ${count} of ${name}; calls: ${this.names().join(", ")}`));
      }, 5000);
      const check = () => {
        if (this.count(name) < count) return;
        clearTimeout(timer);
        this.#waiters.splice(this.#waiters.indexOf(check), 1);
        resolve();
      };
      this.#waiters.push(check);
      check();
    });
  }
}

// Runs in the page before its own script, as the program's injected script does. With `announcer` the
// bridge also reads texts out, as the program's window does; each text is kept in `__announced`.
function installFakeInternals({ announcer }) {
  const callbacks = new Map();
  const listeners = [];
  let nextCallback = 1;
  window.__announced = [];
  const announce = (text) => {
    window.__announced.push(text);
    return Promise.resolve(null);
  };
  const internals = Object.freeze({
    ...(announcer ? { announce } : {}),
    invoke(name, args) {
      return window.__fakeInvoke(name, args).then((answer) => {
        if ("error" in answer) throw answer.error;
        if (name === "event|listen") listeners.push({ event: args.event, handler: args.handler, id: answer.value });
        return answer.value;
      });
    },
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
  });
  Object.defineProperty(window, "__BRONDAL_INTERNALS__", { value: internals, writable: false, configurable: false });
  window.__fakeDeliver = (event, payload) => {
    const matching = listeners.filter((l) => l.event === event);
    for (const l of matching) callbacks.get(l.handler)({ event, id: l.id, payload });
    return matching.length;
  };
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) =>
    window.__violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sample}`),
  );
}

const CONTENT_TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };

const START = new Date("2026-03-01T12:00:00Z").getTime();

// With `pausedClock` the page's timers fire only when the test runs the clock on.
export async function openPage(browser, bridge, { announcer = false, pausedClock = false } = {}) {
  const page = await browser.context.newPage();
  const errors = [];
  const warnings = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("console", (m) => m.type() === "warning" && warnings.push(m.text()));
  await page.exposeFunction("__fakeInvoke", (name, args) => bridge.invoke(name, args));
  await page.addInitScript(installFakeInternals, { announcer });
  await page.clock.install({ time: START });
  if (pausedClock) await page.clock.pauseAt(START + 1000);
  const policy = `${CONFIGURED_POLICY}; script-src 'sha256-${scriptHash()}'`;
  await page.route(`${ORIGIN}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    const extension = path.slice(path.lastIndexOf("."));
    let body;
    try {
      body = readFileSync(join(WEB_DIR, path));
    } catch {
      return route.fulfill({ status: 404, body: "" });
    }
    const headers = extension === ".html" ? { "Content-Security-Policy": policy } : {};
    return route.fulfill({ status: 200, contentType: CONTENT_TYPES[extension], headers, body });
  });
  await page.goto(`${ORIGIN}/index.html`);
  return new PageUnderTest(page, bridge, errors, warnings, pausedClock);
}

export class PageUnderTest {
  constructor(page, bridge, errors, warnings, pausedClock) {
    this.page = page;
    this.bridge = bridge;
    this.errors = errors;
    this.warnings = warnings;
    this.pausedClock = pausedClock;
  }

  /** Polls from Node: the page's own timers are fake. */
  async until(fn, arg, what = String(fn)) {
    const end = Date.now() + 5000;
    for (;;) {
      if (await this.page.evaluate(fn, arg)) return;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }
  text(selector) {
    return this.page.evaluate((s) => document.querySelector(s)?.innerText.replace(/\s+/g, " ").trim() ?? null, selector);
  }
  untilText(selector, expected) {
    return this.until(
      ([s, e]) => document.querySelector(s)?.innerText.replace(/\s+/g, " ").trim() === e,
      [selector, expected],
      `${selector} to read "${expected}"`,
    );
  }
  async message() {
    return this.page.evaluate(() => {
      const m = document.getElementById("message");
      return { hidden: m.hidden, level: m.className, text: m.innerText.replace(/[ \t]+/g, " ").replace(/\n+/g, "\n").trim() };
    });
  }
  /** What the page has had the bridge read out, in order (opened with `announcer`). */
  announced() {
    return this.page.evaluate(() => [...window.__announced]);
  }
  emit(event, payload) {
    return this.page.evaluate(([e, p]) => window.__fakeDeliver(e, p), [event, payload]);
  }
  click(selector) {
    return this.page.locator(selector).click();
  }
  /**
   * The sign-in panel comes once the sign-in has waited a second for the browser: waits for the page's
   * `count`th wait for the browser, then runs the clock past that second.
   */
  async browserAwaited(count = 1) {
    await this.bridge.waitForCall("sign_in_finish", count);
    await this.page.clock.runFor(1000);
  }
  /** Start-up is over once the update check has been asked for. */
  ready() {
    return this.bridge.waitForCall("check_for_update");
  }
  async close() {
    const violations = await this.page.evaluate(() => window.__violations);
    // The clock is the browser context's, which the next page shares.
    if (this.pausedClock) await this.page.clock.resume();
    await this.page.close();
    assert.deepEqual(violations, [], "no policy violation");
    assert.deepEqual(this.errors, [], "no uncaught page error");
  }
}
