#!/usr/bin/env bash
# A systemd unit passes `systemd-analyze verify` without a single
# complaint, with ExecStart pointed at the server just built; a template
# (NAME@.service) is verified as its instance NAME@6002.service.
# Usage: verify_unit.sh UNIT SERVER_BINARY. Exit 77 (skipped) without systemd-analyze.
set -euo pipefail
unit=$1 server=$2
if ! command -v systemd-analyze >/dev/null; then
    echo "systemd-analyze not installed: skipped"
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
name=$(basename "$unit")
sed "s|^ExecStart=/[^ ]*rts-server|ExecStart=$server|" "$unit" > "$dir/$name"
grep -q "^ExecStart=$server " "$dir/$name"
case $name in
    *@.service) name=${name%@.service}@6002.service ;;
esac
out=$(systemd-analyze verify "$dir/$name" 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then
    echo "$out"
    exit 1
fi
echo "unit verified"
