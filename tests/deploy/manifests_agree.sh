#!/usr/bin/env bash
# The Fleet's GameServer template is the GameServer manifest's `spec:` block, line
# for line, so that a change to one (a port, the health settings, the
# resources) is not lost in the other.
# Usage: manifests_agree.sh DEPLOY_DIR
set -euo pipefail
deploy=$1
gameserver=$(sed -n '/^spec:$/,$p' "$deploy/agones/gameserver.yaml" | tail -n +2)
fleet=$(sed -n '/^    spec:$/,$p' "$deploy/agones/fleet.yaml" | tail -n +2 | sed 's/^    //')
[ -n "$gameserver" ] || { echo "no spec: block in gameserver.yaml"; exit 1; }
if [ "$gameserver" != "$fleet" ]; then
    diff <(echo "$gameserver") <(echo "$fleet") || true
    echo "fleet.yaml's template differs from gameserver.yaml's spec: block"
    exit 1
fi
echo "manifests agree"
