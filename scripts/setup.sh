#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when any is
# missing: as root directly, otherwise through sudo.
# Usage: scripts/setup.sh [--server-only]
#   --server-only  only what building the server and the map tool needs
#                  (no test frameworks, no Prometheus)
set -euo pipefail

# The server needs only the C and C++ runtime; libpng draws maps in rts-map,
# ncurses is the terminal client's screen.
packages=(g++ cmake make libpng-dev libncurses-dev)
if [ "${1:-}" != "--server-only" ]; then
    # tmux drives the terminal client in its test.
    # prometheus: promtool checks the metrics format and a real Prometheus
    # scrapes the server in the tests.
    # clang-14 and its runtime (libFuzzer, sanitizers) build only the fuzz
    # targets (scripts/fuzz.sh); the server and the tests build with g++.
    # podman and runc build the container image (scripts/image.sh) and run a
    # container of it in a test; no container registry is needed.
    # chromium shows the admin endpoint's page to its test (tests/web/),
    # driven by puppeteer-core from npm, installed below.
    packages+=(libgtest-dev libbenchmark-dev prometheus tmux clang-14 libclang-rt-14-dev podman runc chromium)
fi

# The browser test's npm packages, as locked, into tests/web/node_modules
# (ignored by git); without npm that test is skipped.
install_web_test_packages() {
    [ "${1:-}" != "--server-only" ] || return 0
    local web
    web="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
    command -v npm >/dev/null || { echo "npm not found: the browser test will be skipped"; return 0; }
    [ "$web/node_modules/.package-lock.json" -nt "$web/package-lock.json" ] && return 0
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
}

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
    install_web_test_packages "${1:-}"
    exit 0
fi

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_web_test_packages "${1:-}"
