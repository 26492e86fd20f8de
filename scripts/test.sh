#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the whole test suite.
# Usage: scripts/test.sh [build-dir] [extra cmake arguments...]
#   e.g. scripts/test.sh build-asan -DRTS_SANITIZE=address
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build" "$@"
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
