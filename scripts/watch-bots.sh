#!/usr/bin/env bash
# Sets up what is missing, builds, and starts a server in game/ with two
# bots playing a match on a map (default: arena), and the terminal client
# watching them from a spectator seat: it takes no player slot, so the bots
# start without it, and it sees the whole map to the end of the match.
# Press q in the client to leave; the bots print their summaries at the end.
# Usage: scripts/watch-bots.sh [map] [--no-client]  (a map with two starts)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
map=arena
client=yes
for arg in "$@"; do
    case "$arg" in
        --no-client) client=no ;;
        *) map=$arg ;;
    esac
done
"$root/scripts/setup.sh" --server-only
# Only the three programs, in the build of scripts/run-server.sh.
build=$root/build-server
[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$build" -DRTS_BUILD_TESTS=OFF -DRTS_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target rts-server rts-bot rts-client -j "$(nproc)" >/dev/null
bin="$build/bin"
logs=$(mktemp -d)

cd "$root/game"
# The server reads operator commands on standard input: a pipe held open
# here, through which it is told to quit at the end.
mkfifo "$logs/console"
"$bin/rts-server" "$map" < "$logs/console" > "$logs/server.log" 2>&1 &
server=$!
exec 3> "$logs/console"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    echo /quit >&3 || true
    exec 3>&-
    wait "$server" 2>/dev/null || true
    echo "Logs: $logs"
}
trap cleanup EXIT

players=2
"$bin/rts-bot" --units cfg/units.dat --name Red --seed 1 --players "$players" --log "$logs/red.log" > "$logs/red.summary" &
pids+=($!)
"$bin/rts-bot" --units cfg/units.dat --name Blue --seed 2 --players "$players" --log "$logs/blue.log" > "$logs/blue.summary" &
pids+=($!)

if [ "$client" = yes ]; then
    "$bin/rts-client" --units cfg/units.dat --spectate --name Watcher || true
    # Leaving early stops the bots too; they print their summaries all the same.
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
fi
for pid in "${pids[@]}"; do wait "$pid" || true; done
pids=()
cat "$logs/red.summary" "$logs/blue.summary"
