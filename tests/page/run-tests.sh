#!/bin/sh
# The page's whole test run: installs the pinned packages from the lock file into WORK_DIR (the
# npm cache serves them when it can), then runs every test file with Node's test runner.
# Usage: run-tests.sh WORK_DIR
set -eu

here=$(cd "$(dirname "$0")" && pwd)
work=${1:?usage: run-tests.sh WORK_DIR}

for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "page tests: $tool is missing" >&2; exit 1; }
done
[ -x "${BRONDAL_CHROMIUM:-/usr/bin/chromium}" ] || {
  echo "page tests: no Chromium at ${BRONDAL_CHROMIUM:-/usr/bin/chromium} (apt-get install chromium)" >&2
  exit 1
}

mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$work/"
(cd "$work" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error >&2)

# Numbers and dates in the checks are written for an English locale.
export LANG=en_US.UTF-8
unset LC_ALL LC_NUMERIC LC_TIME
export BRONDAL_PAGE_MODULES="$work/node_modules"
cd "$here"
exec node --test --test-concurrency=2 --test-reporter=spec ./*.test.mjs
