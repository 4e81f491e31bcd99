#!/usr/bin/env node
// Rewrites the integrity attribute of index.html's script tag from the script's exact bytes. The
// served policy allows that one hash, so the two must change together: run this after every edit
// of the script. Usage: node update-integrity.mjs [web folder] (default: the folder of this file).
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const SCRIPT = "/assets/index-DtIE0PM8.js";

const folder = process.argv[2] ?? dirname(fileURLToPath(import.meta.url));
const documentPath = join(folder, "index.html");
const digest = createHash("sha256").update(readFileSync(join(folder, SCRIPT))).digest("base64");

const html = readFileSync(documentPath, "utf8");
const tag = new RegExp(`(<script\\b[^>]*\\bsrc="${SCRIPT}"[^>]*\\bintegrity=")[^"]*(")`);
if (!tag.test(html)) {
  console.error(`update-integrity: no script tag with src="${SCRIPT}" and an integrity attribute in ${documentPath}`);
  process.exit(1);
}
const updated = html.replace(tag, `$1sha256-${digest}$2`);
if (updated !== html) writeFileSync(documentPath, updated);
