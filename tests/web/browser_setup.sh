#!/usr/bin/env bash
# Makes the browser tests ready to run: node and Chromium are there, and playwright-core, at
# the version pinned in package-lock.json, is installed into tests/web/node_modules (with
# `npm ci`, only when it is missing or another version).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

missing=()
command -v node >/dev/null || missing+=(node)
command -v npm >/dev/null || missing+=(npm)
if [ -z "${CHROMIUM:-}" ] && ! command -v chromium >/dev/null && ! command -v chromium-browser >/dev/null; then
  missing+=(chromium)
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "missing: ${missing[*]} (install them with scripts/install-deps.sh browser)" >&2
  exit 1
fi

pinned=$(node -e 'console.log(require("./package-lock.json").packages["node_modules/playwright-core"].version)')
installed() {
  [ -f node_modules/playwright-core/package.json ] &&
    [ "$(node -e 'console.log(require("./node_modules/playwright-core/package.json").version)')" = "$pinned" ]
}

if ! installed; then
  # Two builds testing at once share this folder; one installs, the other waits for it.
  # The lock is taken on the lock file of npm, which npm ci only reads.
  exec 9< package-lock.json
  flock 9
  if ! installed; then
    echo "installing playwright-core $pinned with npm ci"
    npm ci --no-audit --no-fund
  fi
fi
echo "playwright-core $(node -e 'console.log(require("./node_modules/playwright-core/package.json").version)'), node $(node --version), $(${CHROMIUM:-$(command -v chromium || command -v chromium-browser)} --version 2>/dev/null | tail -n 1)"
