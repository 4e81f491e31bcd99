// What assistive technology is given of the page: Chromium's accessibility tree, read through the
// DevTools protocol, and axe-core's WCAG 2.1 A and AA rules run inside the page.
import { readFileSync } from "node:fs";
import { pinnedFile } from "./harness.mjs";

const LIVE = new Set(["polite", "assertive"]);

export class AccessibilityTree {
  constructor(nodes) {
    this.nodes = nodes;
    this.byId = new Map(nodes.map((n) => [n.nodeId, n]));
  }

  static async of(page) {
    const cdp = await page.context().newCDPSession(page);
    try {
      return new AccessibilityTree((await cdp.send("Accessibility.getFullAXTree")).nodes);
    } finally {
      await cdp.detach();
    }
  }

  /** Nodes in reading order. */
  *walk(node = this.nodes.find((n) => n.parentId === undefined)) {
    yield node;
    for (const id of node.childIds ?? []) yield* this.walk(this.byId.get(id));
  }

  property(node, name) {
    return node.properties?.find((p) => p.name === name)?.value.value;
  }

  role(node) {
    return node.role?.value;
  }

  /** The text that a node's subtree shows, as its text nodes hold it. */
  text(node) {
    return [...this.walk(node)].filter((n) => this.role(n) === "StaticText").map((n) => n.name.value).join("");
  }

  isLive(node) {
    return !node.ignored && LIVE.has(this.property(node, "live"));
  }

  /** Every live region: its DOM node, politeness and what it holds. */
  liveRegions() {
    return this.nodes
      .filter((n) => this.isLive(n))
      .map((n) => ({ dom: n.backendDOMNodeId, live: this.property(n, "live"), text: this.text(n) }));
  }

  /** Live regions inside other live regions, whose texts a screen reader could be given twice. */
  nestedLiveRegions() {
    return this.nodes
      .filter((n) => this.isLive(n))
      .filter((n) => {
        for (let up = this.byId.get(n.parentId); up; up = this.byId.get(up.parentId)) if (this.isLive(up)) return true;
        return false;
      })
      .map((n) => this.role(n));
  }

  headings() {
    return [...this.walk()]
      .filter((n) => !n.ignored && this.role(n) === "heading")
      .map((n) => [this.property(n, "level"), n.name.value]);
  }

  names(role) {
    return [...this.walk()].filter((n) => !n.ignored && this.role(n) === role).map((n) => n.name.value);
  }
}

/**
 * Records, from now on, every node put into a live region that is in the page already: the region's id,
 * the node's display ("text" for a bare text) and its text as it was put in. WebKitGTK tells a screen
 * reader of a change in a live region only when an element that is laid out as a box of its own is put
 * into it; a text changed or put in, or an inline element, passes unheard. Gives back the function that
 * reads the record.
 */
export async function recordInsertions(page) {
  await page.evaluate(() => {
    const regions = [...document.querySelectorAll("[aria-live]")].filter((r) => r.getAttribute("aria-live") !== "off");
    window.__insertions = [];
    new MutationObserver((records) => {
      for (const { target, addedNodes } of records) {
        const region = regions.find((r) => r.isConnected && r.contains(target));
        if (!region) continue;
        for (const node of addedNodes) {
          const element = node.nodeType === Node.ELEMENT_NODE;
          window.__insertions.push({
            region: region.id,
            display: element ? getComputedStyle(node).display : "text",
            text: element ? node.innerText : node.textContent,
          });
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
  return () => page.evaluate(() => window.__insertions);
}

/** The text that the element behind a node of the tree shows on the screen. */
export async function shownText(page, dom) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { object } = await cdp.send("DOM.resolveNode", { backendNodeId: dom });
    const { result } = await cdp.send("Runtime.callFunctionOn", {
      objectId: object.objectId,
      functionDeclaration: "function () { return this.innerText; }",
      returnByValue: true,
    });
    return result.value;
  } finally {
    await cdp.detach();
  }
}

/** The focused element as a screen reader announces it: its role and accessible name. */
export async function focused(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { result } = await cdp.send("Runtime.evaluate", {
      expression: "document.activeElement === document.body ? null : document.activeElement",
    });
    if (!result.objectId) return "the document";
    const [node] = (await cdp.send("Accessibility.getPartialAXTree", { objectId: result.objectId, fetchRelatives: false })).nodes;
    return `${node.role.value} "${node.name?.value ?? ""}"`;
  } finally {
    await cdp.detach();
  }
}

const AXE = readFileSync(pinnedFile("axe-core/axe.min.js"), "utf8");
const WCAG_21_AA = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];

/** axe-core's violations of WCAG 2.1 A and AA, each with the elements it found. */
export async function axeViolations(page) {
  // Evaluated through the DevTools protocol, which the page's policy does not govern.
  await page.evaluate(AXE);
  return page.evaluate(async (tags) => {
    const { violations } = await window.axe.run(document, { runOnly: { type: "tag", values: tags } });
    return violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  }, WCAG_21_AA);
}
