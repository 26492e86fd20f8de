#!/usr/bin/env bash
# `cmake --install` lays out the server, its game data, the documentation
# and a unit whose paths are those of the prefix; the installed server
# starts from the installed game folder.
# Usage: install_layout.sh BUILD_DIR
set -euo pipefail
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
prefix=/opt/rts
DESTDIR="$dir" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$dir$prefix"
for file in bin/rts-server bin/rts-map bin/rts-bot share/rts-server/game/cfg/units.dat share/rts-server/game/cfg/settings.cfg \
            share/rts-server/game/maps/arena.dat share/doc/rts-server/operations.md \
            share/doc/rts-server/fleet.md lib/systemd/system/rts-server.service \
            lib/systemd/system/rts-server@.service; do
    [ -e "$root/$file" ] || { echo "missing: $file"; exit 1; }
done
[ ! -e "$root/share/rts-server/game/maps/src" ] || { echo "map sources installed"; exit 1; }
for unit in "$root/lib/systemd/system/rts-server.service" "$root/lib/systemd/system/rts-server@.service"; do
    grep -q "^ExecStart=$prefix/bin/rts-server " "$unit" || { echo "ExecStart not moved"; cat "$unit"; exit 1; }
    grep -q "^WorkingDirectory=$prefix/share/rts-server/game$" "$unit" || { echo "WorkingDirectory not moved"; exit 1; }
    ! grep -q /usr/local "$unit" || { echo "unit still names /usr/local: $unit"; exit 1; }
done
"$root/bin/rts-server" --version | grep -q "^rts-server "
echo "install layout ok"
