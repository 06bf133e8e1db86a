#!/usr/bin/env bash
# The main job: installs what is missing, builds the host camera process and runs it.
#
# usage: scripts/run_camera_host.sh [camera_host options...]
#   Without options the program processes its embedded 8160x6144 scene and writes
#   ./remosaic_output_8160x6144.raw in the current directory; --help lists the options.
#   REMOSAIC_RUN_BUILD      build dir (default: <repo>/build-run)
#   REMOSAIC_NO_INSTALL=1   never call apt-get; fail if a package is missing
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DIR="${REMOSAIC_RUN_BUILD:-$ROOT/build-run}"
PACKAGES=(cmake ninja-build g++ android-liblog android-liblog-dev)

missing=()
for p in "${PACKAGES[@]}"; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
    if [ "${REMOSAIC_NO_INSTALL:-0}" = 1 ]; then
        echo "missing packages: ${missing[*]}" >&2
        exit 1
    fi
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "installing: ${missing[*]}" >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null >&2 &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null >&2 ||
        { echo "FAILED: installing ${missing[*]}" >&2; exit 1; }
fi

# Only the library, the stand-ins and the program: no tests, so no test packages.
gen=()
[ -f "$DIR/CMakeCache.txt" ] || gen=(-G Ninja)
cmake -S "$ROOT" -B "$DIR" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DREMOSAIC_TESTS=OFF >&2 &&
    cmake --build "$DIR" --target camera_host --parallel "$(nproc 2>/dev/null || echo 4)" >&2 ||
    { echo "FAILED: building camera_host" >&2; exit 1; }

exec "$DIR/platform/camera_host/camera_host" "$@"
