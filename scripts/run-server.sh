#!/usr/bin/env bash
# Sets up what is missing, builds, and starts the server in game/ on a map
# (default: arena). Type /quit at the console to stop it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
cd "$root/game"
exec "$root/build/bin/rts-server" "${1:-arena}"
