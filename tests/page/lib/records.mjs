// Small builders for the program's records, every key present as the program writes them.
import { FakeBridge } from "./harness.mjs";

export const SOURCES = [
  { id: "stats", title: "Stats" },
  { id: "guild", title: "Guild" },
  { id: "fishing", title: "Fishing" },
];

const ACCOUNT_WIDE = new Set(["guild", "fishing"]);
const FILE_NAMES = { stats: "Brondal_Stats.lua", guild: "Brondal_Guild.lua", fishing: "Brondal_Fishing.lua" };

export function overviewFile({
  source = "stats",
  gameFolder = "_retail_",
  account = "ACCOUNT1",
  realm = "Stormrage",
  character = "Thrall",
  lastUploaded = null,
  path,
} = {}) {
  const wide = ACCOUNT_WIDE.has(source);
  const base = `/wow/${gameFolder}/WTF/Account/${account}`;
  return {
    source,
    path: path ?? (wide ? `${base}/SavedVariables/${FILE_NAMES[source]}` : `${base}/${realm}/${character}/SavedVariables/${FILE_NAMES[source]}`),
    gameFolder,
    account,
    realm: wide ? null : realm,
    character: wide ? null : character,
    modified: 1767000000,
    bytes: 2048,
    coreFile: `${base}/SavedVariables/Brondal.lua`,
    lastUploaded,
  };
}

export function overview(files = [], { serverUrl = "https://brondal.example", autoUpload = false, extraFolders = [] } = {}) {
  return { serverUrl, autoUpload, extraFolders, files };
}

export function character({
  guid = "Player-1-0A",
  name = "Thrall",
  realm = "Stormrage",
  knownToSite = true,
  counts = [],
  included = true,
} = {}) {
  return { guid, name, realm, game: "retail", knownToSite, counts, included };
}

export function count(label, total, fresh) {
  return { label, total, new: fresh };
}

export function previewFile(file, characters, error = null) {
  return { path: file.path, source: file.source, characters, error };
}

export function preview(files = [], { comparedWithSite = true } = {}) {
  return { files, sources: SOURCES, comparedWithSite };
}

export function uploadStatus(extra = {}) {
  return { id: "u1", status: "processed", url: "https://brondal.example/api/uploads/u1", charactersCount: 1, rejections: {}, conflicts: [], error: null, ...extra };
}

export function summary(extra = {}) {
  return { paths: [], statuses: [], sentCharacters: 0, sentSources: [], sent: {}, warnings: [], ...extra };
}

export const SIGNED_IN = { signedIn: true, battletag: "Thrall#1234", offline: false, keychainError: null };
export const SIGNED_OUT = { signedIn: false, battletag: null, offline: false, keychainError: null };

/** The account while the keychain can't tell whether a sign-in is stored. */
export function keychainFailing(sentence) {
  return { signedIn: false, battletag: null, offline: true, keychainError: sentence };
}

/** The answers of the start-up loads: the given files, signed out unless told, no update. */
export function startAnswers({ files = [], previewFiles = [], account = SIGNED_OUT, compared = true, background = {}, ...settings } = {}) {
  return {
    get_overview: overview(files, settings),
    get_background: { closesToTray: false, trayName: "tray", startAtLogin: false, ...background },
    get_account: account,
    preview: preview(previewFiles, { comparedWithSite: compared }),
    check_for_update: null,
  };
}

export function quietBridge(options) {
  const bridge = new FakeBridge();
  for (const [name, value] of Object.entries(startAnswers(options))) bridge.answer(name, value);
  return bridge;
}
