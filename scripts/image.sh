#!/usr/bin/env bash
# Builds the server's OCI image offline, from nothing (FROM scratch): the
# server binary, exactly the shared libraries ldd lists for it and their
# loader, game/ (cfg/ and the bundled maps), and a passwd entry for the
# non-root user it runs as. Prints the image's size.
# Usage: scripts/image.sh [--server BINARY] [--tag NAME]
#   --server BINARY  the server to put in (default: a Release build of it
#                    made in build-image/)
#   --tag NAME       the image name (default rts-server:VERSION)
# Installs podman (Debian's package) when it is missing: as root directly,
# otherwise through sudo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
server="" tag=""
while [ $# -gt 0 ]; do
    case $1 in
        --server) server=$2; shift 2 ;;
        --tag) tag=$2; shift 2 ;;
        *) echo "usage: $0 [--server BINARY] [--tag NAME]" >&2; exit 2 ;;
    esac
done

if ! command -v podman >/dev/null; then
    echo "Installing: podman runc"
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends podman runc
fi

if [ -z "$server" ]; then
    build="$root/build-image"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRTS_BUILD_TESTS=OFF -DRTS_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" --target rts-server -j "$(nproc)"
    server="$build/bin/rts-server"
fi
version=$("$server" --version | awk '{print $2}')
tag=${tag:-rts-server:$version}

context=$(mktemp -d)
trap 'rm -rf "$context"' EXIT
rootfs="$context/rootfs"
mkdir -p "$rootfs/usr/local/bin" "$rootfs/etc" "$rootfs/usr/local/share/rts-server/game/maps"
install -m 0755 "$server" "$rootfs/usr/local/bin/rts-server"
# Symbols are for the build directory, not for the image.
command -v strip >/dev/null && strip --strip-unneeded "$rootfs/usr/local/bin/rts-server"
# Every library by the path the loader looks for it, and the loader itself.
ldd "$server" | awk '/=> \//{print $3} /^[[:space:]]*\//{print $1}' | while read -r lib; do
    mkdir -p "$rootfs$(dirname "$lib")"
    cp -L "$lib" "$rootfs$lib"
done
cp -r "$root/game/cfg" "$rootfs/usr/local/share/rts-server/game/"
(cd "$root" && git ls-files 'game/maps/*.dat') | while read -r map; do
    cp "$root/$map" "$rootfs/usr/local/share/rts-server/game/maps/"
done
echo "rts:x:10001:10001:rts-server:/nonexistent:/sbin/nologin" > "$rootfs/etc/passwd"
echo "rts:x:10001:" > "$rootfs/etc/group"

# Game port 6001 (TCP for clients, UDP for the world updates it sends) and
# the admin port. In a container the admin endpoint listens on every
# address of the container's own network, so that the orchestrator's
# checks reach it; publish it to no one else (it has no authentication).
cat > "$context/Containerfile" <<CONTAINERFILE
FROM scratch
COPY rootfs/ /
USER 10001:10001
WORKDIR /usr/local/share/rts-server/game
EXPOSE 6001/tcp 6001/udp 26001/tcp
STOPSIGNAL SIGTERM
LABEL org.opencontainers.image.title="rts-server" org.opencontainers.image.version="$version"
ENTRYPOINT ["/usr/local/bin/rts-server"]
CMD ["--port", "6001", "--admin", "0.0.0.0:26001", "--log-time", "arena"]
CONTAINERFILE

podman build --quiet --tag "$tag" --file "$context/Containerfile" "$context" >/dev/null
bytes=$(podman image inspect --format '{{.Size}}' "$tag")
echo "image $tag: $((bytes / 1000000)) MB ($bytes bytes)"
