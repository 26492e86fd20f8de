#!/usr/bin/env bash
# The Fleet's GameServer template is the GameServer manifest's body (what
# follows its metadata), line for line, so that a change to one (a port,
# the health settings, the resources) is not lost in the other.
# Usage: manifests_agree.sh DEPLOY_DIR
set -euo pipefail
deploy=$1
# The lines after the first key at `indent` (below the line matching
# `after`, if given) that opens a block and is not the metadata.
body() {
    awk -v indent="$1" -v after="$2" '
        after != "" && !seen { if ($0 ~ after) seen = 1; next }
        found { print; next }
        $0 ~ ("^" indent "[a-zA-Z]+:$") && $0 !~ /metadata:$/ { found = 1 }' "$3"
}
gameserver=$(body "" "" "$deploy/agones/gameserver.yaml")
fleet=$(body "    " "^  template:$" "$deploy/agones/fleet.yaml" | sed 's/^    //')
[ -n "$gameserver" ] || { echo "no body after the metadata in gameserver.yaml"; exit 1; }
if [ "$gameserver" != "$fleet" ]; then
    diff <(echo "$gameserver") <(echo "$fleet") || true
    echo "fleet.yaml's template differs from gameserver.yaml's body"
    exit 1
fi
echo "manifests agree"
