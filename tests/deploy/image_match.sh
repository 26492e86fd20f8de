#!/usr/bin/env bash
# scripts/image.sh builds the image from the server just built, and two
# rts-bot players finish a match against a container of it; SIGTERM then
# stops the container in order. Exit 77 (skipped), saying why, where podman
# is missing or cannot run a container on this machine.
# Usage: image_match.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
skip() { echo "skipped: $*"; exit 77; }
command -v podman >/dev/null || skip "podman is not installed (scripts/setup.sh installs it)"
command -v runc >/dev/null || skip "runc is not installed (scripts/setup.sh installs it)"

name="rts-image-test-$$"
tag="localhost/rts-server:test-$$"
dir=$(mktemp -d)
cleanup() {
    podman --runtime runc rm -f "$name" >/dev/null 2>&1 || true
    podman rmi -f "$tag" >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT

"$src/scripts/image.sh" --server "$build/bin/rts-server" --tag "$tag"

# Quick units (from the bots' system test) keep the match to seconds; the
# container reads them from a mounted cfg/, the bots from the same file.
mkdir -p "$dir/cfg"
sed -n '/^inline constexpr const char\* kQuickUnits =/,/;$/p' "$src/tests/support/quick_units.h" |
    sed -e '1d' -e 's/^ *"//' -e 's/\\n";\?$//' -e 's/"$//' > "$dir/cfg/units.dat"
printf 'pathdistance: 50\n' > "$dir/cfg/settings.cfg"
grep -q '^unitTypes: 5$' "$dir/cfg/units.dat" || { echo "quick units not read"; cat "$dir/cfg/units.dat"; exit 1; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
admin=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# Host networking: no bridge or port mapping is needed (nor possible in
# every sandbox), and the test's own network namespace, if any, is used.
if ! podman --runtime runc run -d --name "$name" --network host \
        --ulimit nofile=4096:4096 --ulimit nproc=4096:4096 \
        -v "$dir/cfg:/usr/local/share/rts-server/game/cfg:ro" \
        "$tag" --port "$port" --admin "127.0.0.1:$admin" duel >"$dir/run.log" 2>&1; then
    cat "$dir/run.log"
    skip "podman cannot run a container here (see above)"
fi
for _ in $(seq 100); do
    podman logs "$name" 2>&1 | grep -q "network: listening on 0.0.0.0:$port" && break
    sleep 0.1
done
podman logs "$name" 2>&1 | grep -q "network: listening on 0.0.0.0:$port" || { podman logs "$name"; exit 1; }
[ "$(podman inspect --format '{{.Config.User}}' "$name")" = "10001:10001" ] || { echo "not the non-root user"; exit 1; }

"$build/bin/rts-bot" --count 2 --seed 5 --port "$port" --units "$dir/cfg/units.dat" \
    --maps "$src/game/maps" --max-seconds 100 > "$dir/bots.log"
cat "$dir/bots.log"
[ "$(grep -c '^summary ' "$dir/bots.log")" -eq 2 ] || { echo "two summaries expected"; exit 1; }
grep -q 'result=victory' "$dir/bots.log" && grep -q 'result=defeat' "$dir/bots.log"
python3 -c "import urllib.request,sys; sys.exit(urllib.request.urlopen('http://127.0.0.1:$admin/healthz').read()!=b'ok\n')"

podman --runtime runc stop -t 20 "$name" >/dev/null
status=$(podman inspect --format '{{.State.ExitCode}}' "$name")
podman logs "$name" > "$dir/server.log" 2>&1
grep -q "match ended: winner" "$dir/server.log" || { cat "$dir/server.log"; exit 1; }
grep -q "server stopped: exit status 0" "$dir/server.log" || { cat "$dir/server.log"; exit 1; }
[ "$status" = 0 ] || { echo "exit status $status"; exit 1; }
echo "image match ok"
