#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, when any is missing:
# as root directly, otherwise through sudo.
set -euo pipefail

packages=(g++ cmake make pkg-config libgtest-dev libbenchmark-dev
          libsdl1.2-dev libsdl-net1.2-dev libpng-dev libncurses-dev tmux)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}"
