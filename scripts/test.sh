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
# Most system tests wait for the server (a countdown, a match) rather than
# compute, so at least 8 run at once, also on a machine with fewer cores.
jobs=$(nproc)
[ "$jobs" -ge 8 ] || jobs=8
ctest --output-on-failure --timeout 600 -j "$jobs"
