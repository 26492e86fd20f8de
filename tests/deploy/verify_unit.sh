#!/usr/bin/env bash
# The systemd unit passes `systemd-analyze verify` without a single
# complaint, with ExecStart pointed at the server just built.
# Usage: verify_unit.sh UNIT SERVER_BINARY. Exit 77 (skipped) without systemd-analyze.
set -euo pipefail
unit=$1 server=$2
if ! command -v systemd-analyze >/dev/null; then
    echo "systemd-analyze not installed: skipped"
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sed "s|^ExecStart=/[^ ]*rts-server|ExecStart=$server|" "$unit" > "$dir/rts-server.service"
grep -q "^ExecStart=$server " "$dir/rts-server.service"
out=$(systemd-analyze verify "$dir/rts-server.service" 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then
    echo "$out"
    exit 1
fi
echo "unit verified"
