#!/usr/bin/env bash
# Sets up what is missing, builds only the server and the build's game
# directory (game/'s cfg/ and maps/ copied, and the large generated map
# when it is asked for), and starts it there.
# Usage: scripts/run-server.sh [server options...] [MAPNAME]   (default map: arena)
#   e.g. scripts/run-server.sh --port 6002 --admin 127.0.0.1:26001 duel
# Type /quit at the console, or press Ctrl-C, to stop it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-server
"$root/scripts/setup.sh" --server-only

args=("$@")
# The map is the last argument; without one (or after a last option) arena.
if [ ${#args[@]} -eq 0 ] || [[ ${args[-1]} == -* ]]; then
    args+=(arena)
fi
last=${args[-1]}

# A build of its own without tests and benchmarks, so a test build in
# build/ keeps its settings.
[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$build" -DRTS_BUILD_TESTS=OFF -DRTS_BUILD_BENCH=OFF >/dev/null
targets=(rts-server rts-game-dir)
[ "$last" != expanse ] || targets+=(rts-generated-maps)
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)" >/dev/null

cd "$build/game"
exec "$build/bin/rts-server" "${args[@]}"
