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
    packages+=(libgtest-dev libbenchmark-dev prometheus tmux clang-14 libclang-rt-14-dev podman runc)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
