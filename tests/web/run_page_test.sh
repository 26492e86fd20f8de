#!/bin/sh
# Runs page_test.mjs, or skips (77) with the reason when node, chromium or
# the test's npm packages (scripts/setup.sh installs them) are missing.
# Usage: run_page_test.sh BIN_DIR GAME_DIR
here=$(cd "$(dirname "$0")" && pwd)
command -v node >/dev/null || { echo "node not found: skipped"; exit 77; }
chromium=${CHROMIUM:-$(command -v chromium)}
[ -n "$chromium" ] && [ -x "$chromium" ] || { echo "chromium not found (set CHROMIUM): skipped"; exit 77; }
[ -d "$here/node_modules/puppeteer-core" ] || {
    echo "puppeteer-core not installed in $here (scripts/setup.sh runs npm ci there): skipped"
    exit 77
}
CHROMIUM=$chromium exec node "$here/page_test.mjs" "$@"
