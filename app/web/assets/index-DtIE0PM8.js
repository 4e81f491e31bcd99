"use strict"; // a module is strict anyway; this keeps it so when the helper tests load it as a plain script

// ---- Bridge: the only ways to the program -----------------------------------------------------

function internals() {
  return window.__BRONDAL_INTERNALS__;
}

function callCommand(name, args = {}) {
  return internals().invoke(name, args);
}

function listenEvent(name, handler) {
  return internals().invoke("event|listen", {
    event: name,
    target: { kind: "Any" },
    handler: internals().transformCallback(handler),
  });
}

function openDialog(options) {
  return internals().invoke("dialog|open", { options });
}

function byId(id) {
  return document.getElementById(id);
}

// ---- State ------------------------------------------------------------------------------------

const UPDATE_CHECK_INTERVAL = 6 * 60 * 60 * 1000;

let accountState = { signedIn: false, battletag: null, offline: false, keychainError: null };
let overviewState = { serverUrl: "", autoUpload: false, extraFolders: [], files: [] };
let backgroundState = { closesToTray: false, trayName: "tray", startAtLogin: false };
// null while no preview is held, a PreviewResult, or { error } after a failed preview.
let previewState = null;
// True while a refresh reads the files again, and the held preview may not know every file listed.
let previewReading = false;
const uploadingPaths = new Set();
const openCharacters = new Set();
let signInCancelled = false;
let signInRunning = false;

// ---- Labels and text helpers ------------------------------------------------------------------

const FLAVOR_LABELS = Object.freeze({
  _classic_era_: "Classic Era",
  _classic_: "Classic",
  _anniversary_: "Anniversary",
  _retail_: "Retail",
  _ptr_: "PTR",
  _beta_: "Beta",
});

// Whole words only: no ASCII letter or digit may touch a match. Without the "u" flag the "i" flag
// folds ASCII letters alone, so no other script's letters can stand in for them.
const REALM_LABEL_RULES = Object.freeze([
  { pattern: /(?<![A-Za-z0-9])RP[\s_-]?PVP(?![A-Za-z0-9])/i, label: "RP-PvP" },
  { pattern: /(?<![A-Za-z0-9])PVP(?![A-Za-z0-9])/i, label: "PvP" },
  { pattern: /(?<![A-Za-z0-9])PVE(?![A-Za-z0-9])/i, label: "PvE" },
  { pattern: /(?<![A-Za-z0-9])RP(?![A-Za-z0-9])/i, label: "RP" },
  { pattern: /(?<![A-Za-z0-9])HARDCORE(?![A-Za-z0-9])/i, label: "Hardcore" },
]);

const CONFLICT_REASON_TEXTS = new Map([
  ["character_claimed", "this character belongs to another Battle.net account"],
  ["unsupported_game", "it's from a version of WoW the site doesn't cover"],
  [
    "other_game",
    "its fishing was recorded in a version of WoW other than WoW Forever, and the fishing site only covers Forever",
  ],
  [
    "unknown_game",
    "its fishing file doesn't say which version of WoW it's from (update Brondal Fishing, then log in once)",
  ],
]);

const HTML_ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

function escapeHtml(text) {
  return String(text ?? "").replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

// A name from the disk or the site may carry right-to-left marks or overrides: isolated, they turn only
// the name itself, never the rest of its row.
function isolated(name) {
  return `<bdi>${escapeHtml(name)}</bdi>`;
}

function errorText(error) {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error) ?? String(error);
}

function plural(count, noun) {
  const ending = count === 1 ? "" : /(s|x|ch|sh)$/.test(noun) ? "es" : "s";
  return `${Number(count).toLocaleString()} ${noun}${ending}`;
}

function joinList(items) {
  if (items.length <= 1) return items.join("");
  return `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`;
}

function formatTime(seconds) {
  if (!seconds) return "never";
  return new Date(seconds * 1000).toLocaleString();
}

function realmLabel(realm) {
  const text = (realm ?? "").trim();
  const rule = REALM_LABEL_RULES.find(({ pattern }) => pattern.test(text));
  return rule ? rule.label : text;
}

// Own keys only: a folder named like an Object method must not pick up the prototype's function.
function flavorLabel(folder) {
  return Object.hasOwn(FLAVOR_LABELS, folder) ? FLAVOR_LABELS[folder] : folder;
}

// The state that the message shown describes, when it describes one that can end: its text is taken
// back when that state ends, so the page never keeps saying something that is no longer true.
let messageTopic = null;
let messageShown = null;

// WebKitGTK tells a screen reader of a live region's change only when an element is put into it, never
// when text changes inside it: each message is a new section, put in place of the last one inside a
// message area, which is the live region. It is not atomic, since a reader would then read the whole area
// again for each element of a report that WebKitGTK tells of; this way each is read once.
// The message stands in one of two areas: at the top of the page, or below the site address form, where
// the user is when they save it. The other area then holds an empty section.
function replaceMessage(fill, area) {
  const section = document.createElement("section");
  section.id = "message";
  fill(section);
  const last = byId("message");
  if (last.parentElement !== area) {
    const empty = document.createElement("section");
    empty.hidden = true;
    last.replaceWith(empty);
    area.firstElementChild.replaceWith(section);
  } else {
    last.replaceWith(section);
  }
}

// A state told of again in the same words (the game writes several files at one save, each one a queue
// event) leaves its message standing, so that it is read once.
function showMessage(level, html, topic = null, area = byId("message-area")) {
  const shown = `${level}\0${html}`;
  if (topic !== null && topic === messageTopic && shown === messageShown) return;
  replaceMessage((section) => {
    section.className = level;
    section.innerHTML = html;
  }, area);
  messageTopic = topic;
  messageShown = shown;
  keepInView(byId("message"));
  announce(byId("message"));
}

function endMessage(topic) {
  if (messageTopic !== topic) return;
  replaceMessage((section) => (section.hidden = true), byId("message").parentElement);
  messageTopic = null;
  messageShown = null;
}

// Orca 43 hears no live region of the web view, so the program's window reads the page's messages out
// itself when it can. It is then the one voice: the page's regions keep quiet, so that a reader that
// does hear them reads nothing twice. A plain browser has no such window, and its regions speak.
function announcer() {
  const speak = internals()?.announce;
  return typeof speak === "function" ? speak : null;
}

function quietLiveRegions() {
  if (!announcer()) return;
  for (const region of document.querySelectorAll("[aria-live]")) region.setAttribute("aria-live", "off");
}

// The whole text of what was just shown, once and in reading order, one line per block.
function announce(element) {
  const speak = announcer();
  if (!speak) return;
  const lines = element.innerText.split("\n").map((line) => line.trim());
  const text = lines.filter((line) => line !== "").join("\n");
  if (text !== "") speak(text).catch(warn);
}

function showFailure(error, area) {
  showMessage("bad", escapeHtml(errorText(error)), null, area);
}

function warn(error) {
  console.warn(errorText(error));
}

// A control that the page disables, hides or replaces leaves the focus on the document's body, from where
// the next Tab starts somewhere the user does not expect. The control that follows on takes the focus
// then; focus that the user has put elsewhere meanwhile stays there.
function focusDropped(...places) {
  const active = document.activeElement;
  return !active || active === document.body || places.some((place) => place.contains(active));
}

// What is put above the focused control moves it down, out of the window at times: it is brought back,
// so that the user sees where they are. A new message is brought into view first, and stays in view as
// long as the focused control does too; with nothing focused it is what the user is shown.
function keepInView(message = null) {
  if (message && !message.hidden) message.scrollIntoView({ block: "nearest" });
  const active = document.activeElement;
  if (active && active !== document.body) active.scrollIntoView({ block: "nearest" });
}

// A control whose label changes inside a live region is put anew in its place, for the reason that each
// message is (see replaceMessage). Focus on the old one goes to the new one, which a screen reader then
// reads out, so the region keeps quiet about it; without the focus it is announced. Gives back whether the
// new one took the focus.
function replaceControl(old, fresh) {
  const focused = focusDropped(old) && !fresh.disabled;
  if (focused) {
    fresh.setAttribute("aria-live", "off");
    // Text that is no control takes the focus only from the page, never from Tab.
    if (fresh.tabIndex < 0) fresh.tabIndex = -1;
  } else {
    fresh.removeAttribute("aria-live");
  }
  old.replaceWith(fresh);
  if (focused) fresh.focus();
  else announce(fresh);
  return focused;
}

function relabel(button, label, disabled = false) {
  const fresh = button.cloneNode(false);
  fresh.textContent = label;
  fresh.disabled = disabled;
  replaceControl(button, fresh);
  return fresh;
}

// ---- Redrawing in place -----------------------------------------------------------------------
//
// A view is written as markup and then brought into the page by changing only what differs: an element
// that stays keeps its place, its focus and the object a screen reader knows it by, so a listener hears
// only what is new, and a redraw that changes nothing changes nothing.

function redraw(container, html) {
  const model = document.createElement("template");
  model.innerHTML = html;
  patchChildren(container, model.content);
}

// An element of the new markup is the old one with the same tag and key: a control by its part, a group,
// a character row, a folder's Remove button, an element by its id. Elements without a key pair up by tag,
// in order.
function nodeKey(node) {
  if (node.nodeType !== Node.ELEMENT_NODE) return null;
  const data = node.dataset;
  const key = controlKey(node) ?? data.group ?? data.row ?? data.removeFolder ?? node.id;
  return key ? `${node.localName}\0${key}` : null;
}

function patchChildren(target, model) {
  const keyed = new Map();
  const plain = [];
  for (const node of target.childNodes) {
    const key = nodeKey(node);
    if (key === null) plain.push(node);
    else if (keyed.has(key)) keyed.get(key).push(node);
    else keyed.set(key, [node]);
  }
  let nextPlain = 0;
  const wanted = [...model.childNodes].map((fresh) => {
    const key = nodeKey(fresh);
    let old;
    if (key !== null) {
      old = keyed.get(key)?.shift();
    } else {
      const at = plain.findIndex((node, index) => index >= nextPlain && node.nodeName === fresh.nodeName);
      if (at !== -1) {
        old = plain[at];
        nextPlain = at + 1;
      }
    }
    if (!old) return fresh;
    patchNode(old, fresh);
    return old;
  });
  const kept = new Set(wanted);
  for (const node of [...target.childNodes]) if (!kept.has(node)) node.remove();
  // Kept nodes stay in their order, so only new ones are put in: moved, an element would lose the focus.
  wanted.forEach((node, index) => {
    const current = target.childNodes[index];
    if (current !== node) target.insertBefore(node, current ?? null);
  });
}

function patchNode(old, fresh) {
  if (old.nodeType !== Node.ELEMENT_NODE) {
    if (old.nodeValue !== fresh.nodeValue) old.nodeValue = fresh.nodeValue;
    return;
  }
  patchAttributes(old, fresh);
  // Once clicked, a box no longer follows its attribute.
  if (old.localName === "input") old.checked = fresh.hasAttribute("checked");
  patchChildren(old, fresh);
}

// The focused control that goes out of use is marked unavailable rather than disabled (see keepFocusable).
function patchAttributes(old, fresh) {
  const wanted = new Map([...fresh.attributes].map(({ name, value }) => [name, value]));
  if (old === document.activeElement && wanted.has("disabled")) {
    wanted.delete("disabled");
    wanted.set("aria-disabled", "true");
  }
  for (const { name } of [...old.attributes]) if (!wanted.has(name)) old.removeAttribute(name);
  for (const [name, value] of wanted) if (old.getAttribute(name) !== value) old.setAttribute(name, value);
}

// ---- Characters list --------------------------------------------------------------------------

async function loadOverview() {
  overviewState = await callCommand("get_overview");
  renderSettings();
  renderFiles();
}

async function loadBackground() {
  backgroundState = await callCommand("get_background");
  renderBackground();
}

async function loadPreview() {
  try {
    previewState = await callCommand("preview");
  } catch (error) {
    previewState = { error: errorText(error) };
  }
  previewReading = false;
  renderFiles();
}

// The list keeps what it shows while the files are read again, so that nothing the user is on goes away
// meanwhile; only a file that the held preview has not seen waits for the new one.
async function refreshAll() {
  previewReading = true;
  try {
    await loadOverview();
  } catch (error) {
    previewReading = false;
    throw error;
  }
  await loadPreview();
}

function previewUsable() {
  return previewState !== null && Array.isArray(previewState.files);
}

function sourceTitle(id) {
  const info = previewUsable() ? previewState.sources.find((s) => s.id === id) : undefined;
  return info ? info.title : id;
}

function sourceOrder(id) {
  const index = previewUsable() ? previewState.sources.findIndex((s) => s.id === id) : -1;
  return index === -1 ? Number.MAX_SAFE_INTEGER : index;
}

// An account's core addon file lies in its own install's account folder, so it tells two installs that
// hold the same game folder and account apart (an old copy beside a new one): each is a group of its own.
function groupFiles() {
  const groups = new Map();
  for (const file of overviewState.files) {
    const key = `${file.gameFolder}\0${file.account}\0${file.coreFile}`;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(file);
  }
  return [...groups.entries()].map(([key, files]) => ({ key, files }));
}

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// The install folder above the account's folder; the core file's own folder when the path is laid out
// otherwise.
function installFolder({ coreFile, gameFolder, account }) {
  const sep = "[\\\\/]+";
  const below = new RegExp(
    `${sep}${escapeRegExp(gameFolder)}${sep}WTF${sep}Account${sep}${escapeRegExp(account)}${sep}SavedVariables${sep}[^\\\\/]*$`,
    "i",
  );
  const match = below.exec(coreFile);
  if (match) return coreFile.slice(0, match.index) || coreFile.slice(0, 1);
  return coreFile.replace(/[\\/]+[^\\/]*$/, "");
}

function newCountText(entry) {
  const first = entry.counts[0];
  if (!first || !first.new) return "";
  return plural(first.new, `new ${first.label}`);
}

function problemLabel(file) {
  if (file.character != null) {
    return `${isolated(file.character)} <span class="muted">${isolated(realmLabel(file.realm))}</span>`;
  }
  return `${escapeHtml(sourceTitle(file.source))} <span class="muted">(account)</span>`;
}

function isUpToDate(entry) {
  return entry.knownToSite && entry.counts.every((count) => (count.new ?? 0) === 0);
}

const TWISTY =
  '<span class="twisty"><svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">' +
  '<path d="M6 3.5 10.5 8 6 12.5" fill="none" stroke="currentColor" stroke-width="2" ' +
  'stroke-linecap="round" stroke-linejoin="round"/></svg></span>';

function renderCharacter(row, foldKey, compared, busy) {
  const open = openCharacters.has(foldKey);
  const included = row.modules.filter((m) => m.view.included);
  const all = included.length === row.modules.length;
  const mixed = included.length > 0 && !all;

  const newTexts = compared ? included.map((m) => newCountText(m.view)).filter((t) => t !== "") : [];
  const headCount =
    newTexts.length > 0
      ? `<span class="new">${escapeHtml(newTexts.join(" · "))}</span>`
      : escapeHtml(row.modules.map((m) => sourceTitle(m.source)).join(" · "));

  const sources = row.modules.map((m) => m.source);
  const box =
    `<input type="checkbox"${all ? " checked" : ""}${mixed ? " data-indeterminate" : ""}` +
    `${busy ? " disabled" : ""} data-guid="${escapeHtml(row.guid)}"` +
    ` data-sources="${escapeHtml(JSON.stringify(sources))}" aria-label="Upload ${escapeHtml(row.name)}">`;
  const toggle =
    `<button type="button" class="char-toggle" data-toggle="${escapeHtml(foldKey)}"` +
    ` aria-expanded="${open}" title="${open ? "Hide" : "Show"} modules">${TWISTY}` +
    `<span>${isolated(row.name)} <span class="muted">${isolated(realmLabel(row.realm))}</span></span>` +
    `<span class="count">${headCount}</span></button>`;

  let modules = "";
  if (open) {
    const items = row.modules.map((m) => {
      const first = m.view.counts[0];
      let count = first ? escapeHtml(plural(first.total, first.label)) : "";
      const fresh = compared ? newCountText(m.view) : "";
      if (fresh !== "") count += ` · <span class="new">${escapeHtml(fresh)}</span>`;
      return (
        `<li><label><input type="checkbox"${m.view.included ? " checked" : ""}${busy ? " disabled" : ""}` +
        ` data-source="${escapeHtml(m.source)}" data-guid="${escapeHtml(row.guid)}">` +
        `${escapeHtml(sourceTitle(m.source))}<span class="count">${count}</span></label></li>`
      );
    });
    modules = `<ul class="modules">${items.join("")}</ul>`;
  }
  return `<li class="char${open ? " open" : ""}" data-row="${escapeHtml(foldKey)}"><div class="char-head">${box}${toggle}</div>${modules}</li>`;
}

const READING_ROW = '<li class="muted">Reading files…</li>';

function renderFileGroup({ key, files }, showInstall, id) {
  const { gameFolder, account } = files[0];
  const title = `${isolated(flavorLabel(gameFolder))} · ${isolated(account)}`;
  const install = showInstall
    ? `<div class="muted install" id="${id}-install">${isolated(installFolder(files[0]))}</div>`
    : "";
  // A listener hears which group a heading or an Upload button belongs to, and which install of an
  // account when two hold it. The names are put together from the title's and the install's own texts,
  // never from the heading, whose whole name WebKit would take in.
  const names = showInstall ? `${id}-title ${id}-install` : `${id}-title`;
  const last = Math.max(...files.map((f) => f.lastUploaded ?? 0));
  const lastLine = `Last uploaded ${escapeHtml(formatTime(last))}`;

  const usable = previewUsable();
  const compared = usable && previewState.comparedWithSite === true;
  const busy = files.some((f) => uploadingPaths.has(f.path));
  const chosen = [];
  let rows;

  if (previewState === null) {
    rows = READING_ROW;
  } else {
    const characters = new Map();
    const problems = [];
    for (const file of files) {
      const match = usable ? previewState.files.find((p) => p.path === file.path) : undefined;
      if (!match && previewReading) continue;
      if (!match || match.error != null || match.characters.length === 0) {
        const text =
          match?.error ??
          previewState.error ??
          (match ? "No characters in this file yet" : "Couldn't read this file");
        problems.push(
          `<li class="problem">${problemLabel(file)}<span class="count bad-text">${escapeHtml(text)}</span></li>`,
        );
        continue;
      }
      if (match.characters.some((c) => c.included)) chosen.push(match);
      for (const entry of match.characters) {
        if (!characters.has(entry.guid)) {
          characters.set(entry.guid, { guid: entry.guid, name: entry.name, realm: entry.realm, modules: [] });
        }
        characters.get(entry.guid).modules.push({ source: match.source, view: entry });
      }
    }
    const drawn = [...characters.values()].map((row) => {
      row.modules.sort((a, b) => sourceOrder(a.source) - sourceOrder(b.source));
      // Per install: the same character in another install's group folds on its own.
      return renderCharacter(row, JSON.stringify([key, row.guid]), compared, busy);
    });
    rows = drawn.join("") + problems.join("") || READING_ROW;
  }

  const upToDate =
    compared && chosen.length > 0 && chosen.every((f) => f.characters.every((c) => !c.included || isUpToDate(c)));
  const enabled = accountState.signedIn === true && chosen.length > 0 && !busy && !upToDate;
  const label = busy ? "Uploading…" : upToDate ? "Up to date" : "Upload";
  const paths = chosen.map((f) => f.path);
  const button =
    `<button type="button" id="${id}-upload" aria-labelledby="${id}-upload ${names}"${busy ? ' class="busy"' : ""}` +
    ` data-upload="${escapeHtml(JSON.stringify(paths))}"${enabled ? "" : " disabled"}>${label}</button>`;

  return (
    `<div class="file" data-group="${escapeHtml(key)}"${busy ? ' aria-busy="true"' : ""}>` +
    `<div class="file-head"><div class="file-heading">` +
    `<h3 class="file-title"${showInstall ? ` aria-labelledby="${names}"` : ""}><span id="${id}-title">${title}</span></h3>` +
    `<div class="muted">${lastLine}</div>${install}</div>${button}</div><ul class="chars">${rows}</ul></div>`
  );
}

function renderFiles() {
  const list = byId("files");
  if (overviewState.files.length === 0) {
    redraw(
      list,
      '<p class="muted">No Brondal files found. Use “Add WoW folder…” to point at your World of Warcraft ' +
        "folder. A character's file appears after you log in with Brondal Stats installed, then log out or " +
        "/reload.</p>",
    );
    return;
  }
  const groups = groupFiles();
  const accounts = groups.map(({ files }) => `${files[0].gameFolder}\0${files[0].account}`);
  const shared = (index) => accounts.indexOf(accounts[index]) !== accounts.lastIndexOf(accounts[index]);
  const focus = listFocus(list);
  redraw(list, groups.map((group, index) => renderFileGroup(group, shared(index), `group-${index}`)).join(""));
  for (const box of list.querySelectorAll("input[data-sources]")) box.indeterminate = box.hasAttribute("data-indeterminate");
  restoreListFocus(list, focus);
}

// ---- Focus across redraws of the list ---------------------------------------------------------
//
// A redraw keeps the focused control where it stays in the list. The control that had focus is also
// remembered by its group and its part in the group, so that where it goes away (its row folded into
// another's, its file unreadable) the group's Upload button stands in, and a control for the same part
// takes the focus back at a later redraw; Tab goes on from there. A control that goes out of use (a
// running upload, a group up to date) keeps the focus, marked unavailable.

let focusedControl = null;
let standIn = null;

function controlKey(element) {
  const data = element.dataset;
  if (data.upload !== undefined) return "upload";
  if (data.toggle !== undefined) return `toggle\0${data.toggle}`;
  if (data.sources !== undefined) return `character\0${data.guid}`;
  if (data.source !== undefined) return `module\0${data.source}\0${data.guid}`;
  return null;
}

function listFocus(list) {
  const active = document.activeElement;
  if (active && list.contains(active)) {
    const group = active.closest(".file");
    const control = active === standIn ? focusedControl?.control : controlKey(active);
    focusedControl = group && control ? { group: group.dataset.group, control } : null;
  } else if (active && active !== document.body) {
    focusedControl = null;
  }
  return focusedControl;
}

function restoreListFocus(list, focus) {
  if (!focus) return;
  const active = document.activeElement;
  if (active && active !== document.body && !list.contains(active)) return;
  const group = [...list.querySelectorAll(".file")].find((g) => g.dataset.group === focus.group);
  if (!group) return;
  const twin = [...group.querySelectorAll("button, input")].find((c) => controlKey(c) === focus.control);
  const control = twin ?? group.querySelector("[data-upload]");
  standIn = twin ? null : control;
  keepFocusable(control);
  control.focus({ preventScroll: true });
}

// Disabled, a control would drop the focus to the document, which a screen reader reads as nothing.
// Marked unavailable instead, it keeps the focus and is read as unavailable; refuseUnavailable keeps it
// from acting.
function keepFocusable(control) {
  if (!control.disabled) return;
  control.disabled = false;
  control.setAttribute("aria-disabled", "true");
}

function refuseUnavailable(event) {
  if (!event.target.closest('[aria-disabled="true"]')) return;
  event.preventDefault();
  event.stopImmediatePropagation();
}

function forgetListFocus(event) {
  if (!byId("files").contains(event.target)) focusedControl = null;
}

// Hidden to the tray and shown again, the window hands the page its focus back: when the page has lost
// its focused control meanwhile, the control that last had it takes it again, where the document alone
// would be read as an empty frame. A redraw of the list meanwhile gives the focus to the control's twin,
// so the list's record of it follows every move of the focus.
let lastFocused = null;

function rememberFocus(event) {
  lastFocused = event.target;
  listFocus(byId("files"));
}

function restoreFocus() {
  const active = document.activeElement;
  if (active && active !== document.body) return;
  if (lastFocused?.isConnected) lastFocused.focus({ preventScroll: true });
}

async function setIncluded(source, guid, included) {
  await callCommand("set_character_included", { source, guid, included });
  if (!previewUsable()) return;
  for (const file of previewState.files) {
    if (file.source !== source) continue;
    for (const entry of file.characters) if (entry.guid === guid) entry.included = included;
  }
}

async function changeCharacterBox(box) {
  const sources = box.dataset.source !== undefined ? [box.dataset.source] : JSON.parse(box.dataset.sources);
  try {
    for (const source of sources) await setIncluded(source, box.dataset.guid, box.checked);
    renderFiles();
  } catch (error) {
    renderFiles();
    showFailure(error);
  }
}

function toggleCharacter(foldKey) {
  if (openCharacters.has(foldKey)) openCharacters.delete(foldKey);
  else openCharacters.add(foldKey);
  renderFiles();
}

async function addFolder() {
  const path = await openDialog({ directory: true, title: "Choose your World of Warcraft folder" });
  if (typeof path !== "string") return;
  overviewState = await callCommand("add_folder", { path });
  await refreshAll();
}

async function removeFolder(path) {
  overviewState = await callCommand("remove_folder", { path });
  await refreshAll();
}

// ---- Settings panel ---------------------------------------------------------------------------

function renderSettings() {
  byId("auto-upload").checked = overviewState.autoUpload;
  renderBackground();
  byId("server-url").value = overviewState.serverUrl;
  redraw(
    byId("extra-folders"),
    overviewState.extraFolders
      .map(
        (folder) =>
          `<div class="folder"><span class="muted">${isolated(folder)}</span>` +
          `<button type="button" class="quiet" data-remove-folder="${escapeHtml(folder)}">Remove</button></div>`,
      )
      .join(""),
  );
}

function renderBackground() {
  const { closesToTray, trayName, startAtLogin } = backgroundState;
  const hint = byId("tray-hint");
  hint.hidden = !(closesToTray && overviewState.autoUpload);
  // A hidden hint is no longer true of the box, and a description is read even when hidden.
  if (hint.hidden) byId("auto-upload").removeAttribute("aria-describedby");
  else byId("auto-upload").setAttribute("aria-describedby", "tray-hint");
  hint.textContent =
    `Closing this window keeps the uploader running in the ${trayName}, so it carries on uploading. ` +
    "Right-click its icon to quit.";
  byId("start-at-login").checked = startAtLogin;
  byId("start-at-login-label").textContent = closesToTray
    ? `Start with your computer, in the ${trayName}, so uploads happen whenever you play`
    : "Start with your computer";
}

// A button that tells its state, where WebKitGTK gives a summary element no role and no expanded state.
function toggleAdvanced(button) {
  const open = button.getAttribute("aria-expanded") !== "true";
  button.setAttribute("aria-expanded", String(open));
  byId("advanced-panel").hidden = !open;
}

async function changeAutoUpload(box) {
  const enabled = box.checked;
  try {
    await callCommand("set_auto_upload", { enabled });
    overviewState.autoUpload = enabled;
    renderBackground();
    // Switched off, the program drops the files it was waiting to upload.
    if (!enabled) endMessage("queued");
  } catch (error) {
    box.checked = !enabled;
    showFailure(error);
  }
}

async function changeStartAtLogin(box) {
  const enabled = box.checked;
  try {
    await callCommand("set_start_at_login", { enabled });
    backgroundState.startAtLogin = enabled;
  } catch (error) {
    box.checked = !enabled;
    showFailure(error);
  }
}

async function saveServerUrl(event) {
  event.preventDefault();
  const area = byId("server-message-area");
  try {
    overviewState = await callCommand("set_server_url", { url: byId("server-url").value });
    showMessage("good", "Site address saved.", null, area);
    await loadAccount();
    await refreshAll();
  } catch (error) {
    showFailure(error, area);
  }
}

// ---- Account and sign-in ----------------------------------------------------------------------

function accountMarkup() {
  const { signedIn, battletag, offline, keychainError } = accountState;
  // Not signed out: the keychain can't tell. The sentence takes the focus only from the page, never from Tab.
  if (keychainError != null) return `<span id="keychain-error" tabindex="-1">${escapeHtml(keychainError)}</span>`;
  if (signedIn) {
    const who = battletag ? isolated(battletag) : "Signed in";
    const note = offline ? " (site unreachable)" : "";
    return (
      `<span>${who}${note}</span>` +
      '<button type="button" id="open-my-data" class="quiet">My data</button>' +
      '<button type="button" id="sign-out" class="quiet">Sign out</button>'
    );
  }
  return `<button type="button" id="sign-in-button"${signInRunning ? " disabled" : ""}>Sign in with Battle.net</button>`;
}

function renderAccount() {
  const area = byId("account");
  const hadFocus = area.contains(document.activeElement);
  redraw(area, accountMarkup());
  if (hadFocus && !area.contains(document.activeElement)) focusAccount();
}

function focusAccount() {
  byId("account").querySelector("button, [tabindex]")?.focus();
}

async function loadAccount() {
  const untold = accountState.keychainError;
  try {
    accountState = await callCommand("get_account");
  } finally {
    scheduleAccountCheck();
  }
  // The list first, so that a focus moved in the account area is the last change a listener is told of.
  renderFiles();
  renderAccount();
  if (!accountState.signedIn) endMessage("signed-in");
  const sentence = byId("keychain-error");
  if (sentence && accountState.keychainError !== untold && document.activeElement !== sentence) announce(sentence);
}

// While the keychain can't tell whether a sign-in is stored, or the site can't be reached, the account is
// asked for again after a while and whenever the window comes back, so that the area shows the account
// as soon as it can be known.
const KEYCHAIN_CHECK_DELAY = 10 * 1000;
const SITE_CHECK_DELAY = 60 * 1000;
let accountCheck = null;
let accountChecking = false;

function accountCheckDelay() {
  if (accountState.keychainError != null) return KEYCHAIN_CHECK_DELAY;
  if (accountState.signedIn && accountState.offline) return SITE_CHECK_DELAY;
  return null;
}

function scheduleAccountCheck() {
  clearTimeout(accountCheck);
  const delay = accountCheckDelay();
  accountCheck = delay === null ? null : setTimeout(checkAccountAgain, delay);
}

async function checkAccountAgain() {
  if (accountChecking || accountCheckDelay() === null) return;
  accountChecking = true;
  try {
    await loadAccount();
    // What the list says is new was compared without the site; now it can be compared with it.
    if (accountCheckDelay() === null && accountState.signedIn) await loadPreview();
  } catch (error) {
    warn(error);
  } finally {
    accountChecking = false;
  }
}

// A browser that answers at once ends the sign-in before the panel could be of use: the panel comes only
// once the sign-in has waited this long, so that nothing is shown, read out or focused that is already gone.
const SIGN_IN_PANEL_DELAY = 1000;

function settlesWithin(promise, delay) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), delay);
    const settled = () => {
      clearTimeout(timer);
      resolve(true);
    };
    promise.then(settled, settled);
  });
}

function showSignInPanel(panel, url, button) {
  panel.innerHTML =
    "<p>Your browser opened the Brondal site. Sign in with Battle.net there and press <b>Approve</b>.</p>" +
    '<p class="muted">Waiting for the browser…</p>' +
    '<p class="muted">Browser didn\'t open? ' +
    `<button type="button" id="sign-in-copy" class="quiet" data-url="${escapeHtml(url)}">Copy the link</button>` +
    " and open it in your browser on this computer.</p>" +
    '<button type="button" id="sign-in-cancel" class="quiet">Cancel</button>';
  panel.hidden = false;
  announce(panel);
  if (focusDropped(button)) byId("sign-in-copy").focus();
}

async function signIn(button) {
  button.disabled = true;
  signInRunning = true;
  signInCancelled = false;
  const panel = byId("sign-in");
  try {
    const url = await callCommand("sign_in_start");
    const finished = callCommand("sign_in_finish");
    if (!(await settlesWithin(finished, SIGN_IN_PANEL_DELAY))) showSignInPanel(panel, url, button);
    const battletag = await finished;
    showMessage("good", `Signed in as <b>${isolated(battletag)}</b>.`, "signed-in");
    await loadAccount();
    await loadPreview();
  } catch (error) {
    if (!signInCancelled) showFailure(error);
  }
  signInRunning = false;
  // The panel's controls go with it, and so does any focus they had.
  const focusGoes = focusDropped(panel);
  panel.hidden = true;
  // A hidden live region stays in the accessibility tree, so it holds nothing.
  panel.replaceChildren();
  if (!accountState.signedIn) renderAccount();
  if (focusGoes) focusAccount();
}

async function copySignInLink(button) {
  const url = button.dataset.url ?? "";
  try {
    await navigator.clipboard.writeText(url);
    relabel(button, "Copied");
  } catch {
    const code = document.createElement("code");
    code.className = "selectable";
    code.textContent = url;
    // Focus on the button goes to the address, selected for copying by hand.
    if (replaceControl(button, code)) getSelection().selectAllChildren(code);
  }
}

async function cancelSignIn() {
  signInCancelled = true;
  await callCommand("sign_in_cancel");
}

// A sign-out the keychain could not finish is said, and the account drawn again all the same: the
// uploader no longer uses that sign-in, and the area says what the keychain still holds.
async function signOut() {
  try {
    await callCommand("sign_out");
  } catch (error) {
    showFailure(error);
  }
  await loadAccount();
}

// ---- Uploads ----------------------------------------------------------------------------------

async function uploadPaths(paths) {
  for (const path of paths) uploadingPaths.add(path);
  renderFiles();
  try {
    showUploadResult(await callCommand("upload", { paths }), false);
  } catch (error) {
    const text = errorText(error);
    showMessage("bad", escapeHtml(text));
    // A failed reload must not hide why the upload failed. The shell's signed-out sentence keeps these
    // words for this rule (SIGNED_OUT_WORDS), and a dispatcher test holds the two together.
    if (text.includes("signed out")) await loadAccount().catch(warn);
  }
  for (const path of paths) uploadingPaths.delete(path);
  await refreshAll().catch(warn);
}

function showUploadResult(summary, automatic) {
  const failed = summary.statuses.find((s) => s.status === "failed");
  if (failed) {
    showMessage("bad", escapeHtml(failed.error || "The site couldn't process the upload."));
    return;
  }
  const bullets = (items) => (items.length > 0 ? `<ul>${items.map((i) => `<li>${i}</li>`).join("")}</ul>` : "");
  const warnings = summary.warnings.map(escapeHtml);

  if (summary.sentCharacters === 0) {
    if (automatic && warnings.length === 0) return;
    showMessage(
      warnings.length > 0 ? "warn" : "good",
      `<p>Nothing new to upload: the site already has everything.</p>${bullets(warnings)}`,
    );
    return;
  }

  const items = Object.entries(summary.sent)
    .filter(([, count]) => count > 0)
    .map(([label, count]) => escapeHtml(plural(count, `new ${label}`)));
  let sentence =
    `${automatic ? "Auto-uploaded" : "Uploaded"} ${joinList(summary.sentSources.map(escapeHtml))}` +
    ` for ${plural(summary.sentCharacters, "character")}`;
  sentence += items.length > 0 ? `: <b>${items[0]}</b>${items.slice(1).map((i) => ` and ${i}`).join("")} sent.` : ".";
  const parts = [sentence];
  if (summary.statuses.some((s) => s.status === "pending")) {
    parts.push("The site is still processing it; it'll show up shortly.");
  }
  parts.push('<button type="button" id="see-on-site" class="link">See it on the site</button>.');

  const remarks = [];
  for (const status of summary.statuses) {
    for (const conflict of status.conflicts) {
      const reason = CONFLICT_REASON_TEXTS.get(conflict.reason) ?? "the site turned it away";
      remarks.push(`${isolated(conflict.name)} wasn't saved: ${reason}.`);
    }
  }
  const gaps = summary.statuses.reduce((sum, s) => sum + (typeof s.gapsCount === "number" ? s.gapsCount : 0), 0);
  if (gaps !== 0) {
    remarks.push(
      `${escapeHtml(plural(gaps, "gap"))} in the travel path: the addon dropped its oldest path data before it ` +
        "was uploaded. Upload more often to avoid this.",
    );
  }
  const leftOut = new Map();
  for (const status of summary.statuses) {
    for (const [reason, count] of Object.entries(status.rejections)) {
      leftOut.set(reason, (leftOut.get(reason) ?? 0) + count);
    }
  }
  for (const [reason, count] of leftOut) {
    remarks.push(`${count} left out: ${escapeHtml(reason.replaceAll("_", " "))}.`);
  }
  remarks.push(...warnings);

  showMessage(remarks.length > 0 ? "warn" : "good", `<p>${parts.join(" ")}</p>${bullets(remarks)}`);
}

function showQueued(seconds) {
  const minutes = Math.max(1, Math.round(seconds / 60));
  showMessage(
    "good",
    "The game saved. It'll be uploaded once the game has been quiet for a few minutes " +
      `(in about ${escapeHtml(plural(minutes, "minute"))}).`,
    "queued",
  );
}

// Whatever the outcome, the queue that the waiting message told of has been taken.
async function showAutoUpload(outcome) {
  endMessage("queued");
  if (outcome.result != null) showUploadResult(outcome.result, true);
  else if (outcome.error != null) showMessage("bad", `Auto-upload failed: ${escapeHtml(outcome.error)}`);
  await refreshAll();
}

// ---- Update banner ----------------------------------------------------------------------------

async function checkForUpdate() {
  let update;
  try {
    update = await callCommand("check_for_update");
  } catch (error) {
    warn(error);
    return;
  }
  const banner = byId("update");
  if (update == null || !banner.hidden) return;
  // The style keeps the notes' line breaks; a lone carriage return is a line break too.
  const notes =
    typeof update.notes === "string" && update.notes !== ""
      ? `<div class="muted notes">${escapeHtml(update.notes.replace(/\r\n?/g, "\n"))}</div>`
      : "";
  banner.innerHTML =
    `<div><b>Version ${escapeHtml(update.version)} is available.</b>${notes}</div>` +
    '<button type="button" id="install-update">Update and restart</button>';
  banner.hidden = false;
  announce(banner);
}

async function installUpdate(event) {
  const button = event.target.closest("#install-update");
  if (!button) return;
  const waiting = relabel(button, "Updating…", true);
  try {
    await callCommand("install_update");
  } catch (error) {
    relabel(waiting, "Update and restart");
    showFailure(error);
  }
}

// ---- Routing and start-up ---------------------------------------------------------------------

function clickAction(button) {
  switch (button.id) {
    case "sign-in-button":
      return signIn(button);
    case "sign-in-cancel":
      return cancelSignIn();
    case "sign-in-copy":
      return copySignInLink(button);
    case "open-my-data":
    case "see-on-site":
      return callCommand("open_my_data");
    case "sign-out":
      return signOut();
    case "refresh":
      return refreshAll();
    case "add-folder":
      return addFolder();
    case "advanced":
      return toggleAdvanced(button);
  }
  if (button.dataset.removeFolder !== undefined) return removeFolder(button.dataset.removeFolder);
  if (button.dataset.toggle !== undefined) return toggleCharacter(button.dataset.toggle);
  if (button.dataset.upload !== undefined) return uploadPaths(JSON.parse(button.dataset.upload));
}

function onClick(event) {
  const button = event.target.closest("button");
  if (!button) return;
  // Pressed, the stand-in is the control that the user chose.
  if (button === standIn) standIn = null;
  Promise.resolve(clickAction(button)).catch(showFailure);
}

function onChange(event) {
  const box = event.target;
  if (box.dataset.guid !== undefined) changeCharacterBox(box);
  else if (box.id === "auto-upload") changeAutoUpload(box);
  else if (box.id === "start-at-login") changeStartAtLogin(box);
}

async function start() {
  quietLiveRegions();
  document.addEventListener("click", onClick);
  document.addEventListener("change", onChange);
  document.addEventListener("pointerdown", forgetListFocus);
  document.addEventListener("click", refuseUnavailable, true);
  document.addEventListener("focusin", rememberFocus);
  window.addEventListener("focus", restoreFocus);
  window.addEventListener("focus", checkAccountAgain);
  document.addEventListener("visibilitychange", () => {
    if (!document.hidden) checkAccountAgain();
  });
  // Every redraw that moves things changes the page's height.
  new ResizeObserver(() => keepInView()).observe(document.body);
  byId("server-form").addEventListener("submit", saveServerUrl);
  byId("update").addEventListener("click", installUpdate);

  listenEvent("auto-upload", (event) => showAutoUpload(event.payload).catch(warn)).catch(warn);
  listenEvent("auto-upload-queued", (event) => showQueued(event.payload)).catch(warn);
  listenEvent("auto-upload-changed", (event) => {
    overviewState.autoUpload = event.payload;
    renderSettings();
    if (!event.payload) endMessage("queued");
  }).catch(warn);

  await loadOverview();
  await loadBackground();
  await loadAccount();
  await loadPreview();

  checkForUpdate();
  setInterval(checkForUpdate, UPDATE_CHECK_INTERVAL);
}

start().catch(warn);
