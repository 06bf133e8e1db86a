#!/usr/bin/env bash
# The one test command: installs what is missing, then builds and tests every leg.
#
# usage: scripts/test.sh [LEG...]       default: every leg in LEGS, in order
#   REMOSAIC_BUILD_PREFIX   build dir of the first leg, others get a suffix (default: <repo>/build)
#   REMOSAIC_NO_INSTALL=1   never call apt-get; fail if a package is missing
#   REMOSAIC_FUZZ_SECONDS   how long the fuzz leg fuzzes (default 60)
#
# A leg is two functions: pkgs_<leg> prints the Debian packages it needs (name:arch for a foreign
# architecture, which is then enabled), leg_<leg> configures, builds and runs ctest. Add a leg by
# writing both and naming it in LEGS.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PREFIX="${REMOSAIC_BUILD_PREFIX:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 4)"
LEGS=(format host libcxx asan arm64 fuzz valgrind)

log() { printf '\n=== %s\n' "$*"; }

# ---------------------------------------------------------------------------------------------
# Packages

pkgs_common() {
    echo cmake ninja-build g++ binutils python3 googletest libgtest-dev \
        android-liblog android-liblog-dev blueprint-tools
}
pkgs_format() { echo clang-format git; }
pkgs_host() { :; }
pkgs_libcxx() { echo clang libc++-dev libc++abi-dev; }
pkgs_asan() { :; }
pkgs_fuzz() { echo clang libclang-rt-14-dev; }
pkgs_valgrind() { echo valgrind; }
pkgs_arm64() {
    echo g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user \
        android-liblog:arm64 android-liblog-dev:arm64 libgtest-dev:arm64
}

# A bare name means the native build (or an Architecture: all package), not "any architecture".
is_installed() {
    local p="$1"
    case "$p" in *:*) ;; *) p="$p:$(dpkg --print-architecture)" ;; esac
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] ||
        dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$1" 2>/dev/null |
        grep -qx 'installed all'
}

install_packages() {
    local wanted=() missing=() arches=() p a
    read -r -a wanted <<<"$({ pkgs_common; for leg in "$@"; do "pkgs_$leg"; done; } | tr '\n' ' ')"
    for p in "${wanted[@]}"; do
        is_installed "$p" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "${REMOSAIC_NO_INSTALL:-0}" = 1 ]; then
        echo "missing packages: ${missing[*]}" >&2
        return 1
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "need root to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    for p in "${missing[@]}"; do
        case "$p" in *:*) a="${p##*:}" ;; *) continue ;; esac
        if [ "$a" != "$(dpkg --print-architecture)" ] &&
            ! dpkg --print-foreign-architectures | grep -qx "$a" &&
            ! printf '%s\n' "${arches[@]}" | grep -qx "$a"; then
            arches+=("$a")
        fi
    done
    for a in "${arches[@]}"; do
        log "dpkg --add-architecture $a"
        "${sudo[@]}" dpkg --add-architecture "$a" || return 1
    done
    log "installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null || return 1
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null || return 1
}

# ---------------------------------------------------------------------------------------------
# Building and testing

# configure_build_test BUILD_DIR [cmake options...]: one configure, one build, one ctest run.
configure_build_test() {
    local dir="$1"
    shift
    local gen=()
    command -v ninja >/dev/null && gen=(-G Ninja)
    if [ -f "$dir/CMakeCache.txt" ]; then
        gen=()  # keep the generator the dir was made with
    fi
    cmake -S "$ROOT" -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" || return 1
    cmake --build "$dir" --parallel "$JOBS" || return 1
    (cd "$dir" && ctest --output-on-failure --no-tests=error --timeout 300 -j "$JOBS")
}

leg_format() {
    # Every tracked C and C++ file as the repository's .clang-format has it; clang-format -i fixes
    # one that is off.
    local files=()
    mapfile -d '' files < <(git -C "$ROOT" ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
    [ ${#files[@]} -gt 0 ] || { echo "no C or C++ files tracked under $ROOT" >&2; return 1; }
    (cd "$ROOT" && clang-format --dry-run --Werror "${files[@]}") || return 1
    echo "${#files[@]} C and C++ files match .clang-format"
}

leg_host() {
    configure_build_test "$PREFIX"
}

leg_libcxx() {
    # The nearest this machine gets to the device build: clang and libc++, no exceptions, no RTTI,
    # every symbol of a shared library resolved at link time. The library, the stand-in algorithm
    # library and the camera process only: GoogleTest and Google Benchmark here are libstdc++.
    local dir="$PREFIX-libcxx" gen=() f
    command -v ninja >/dev/null && [ ! -f "$dir/CMakeCache.txt" ] && gen=(-G Ninja)
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="-stdlib=libc++ -fno-exceptions -fno-rtti -Wall -Wextra -Werror" \
        -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++" \
        -DCMAKE_SHARED_LINKER_FLAGS="-stdlib=libc++ -Wl,-z,defs" \
        -DREMOSAIC_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON || return 1
    cmake --build "$dir" --parallel "$JOBS" || return 1
    for f in libremosaic_wrapper.so lib/libremosaiclib.so platform/camera_host/camera_host; do
        if ! readelf -d "$dir/$f" | grep -q 'NEEDED.*\[libc++\.so' ||
            readelf -d "$dir/$f" | grep -q 'NEEDED.*\[libstdc++'; then
            echo "$f is not linked with libc++ alone" >&2
            return 1
        fi
    done
    # Built as on the device, the library still needs nothing that can throw.
    python3 "$ROOT/tests/no_throw_symbols.py" nm "$dir/libremosaic_wrapper.so" || return 1
    # Both frame sizes, each output checked against the Bayer mosaic of its scene.
    "$dir/platform/camera_host/camera_host" --output "$dir/remosaic_output_8160x6144.raw" &&
        "$dir/platform/camera_host/camera_host" --width 4080 --height 3072 \
            --output "$dir/remosaic_output_4080x3072.raw"
}

leg_asan() {
    # Any finding ends the process with an abort, so ctest reports it as a failure.
    ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1" \
        UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1" \
        configure_build_test "$PREFIX-asan" -DREMOSAIC_SANITIZE=ON
}

leg_arm64() {
    configure_build_test "$PREFIX-arm64" \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/aarch64-linux-gnu.cmake"
}

leg_fuzz() {
    # libFuzzer over the exported calls, the library and the stand-in under ASan and UBSan.
    local dir="$PREFIX-fuzz" gen=()
    command -v ninja >/dev/null && [ ! -f "$dir/CMakeCache.txt" ] && gen=(-G Ninja)
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DREMOSAIC_FUZZ=ON -DREMOSAIC_TESTS=OFF || return 1
    cmake --build "$dir" --parallel "$JOBS" --target remosaic_fuzzer || return 1
    "$ROOT/fuzz/run_fuzz.sh" "$dir/fuzz/remosaic_fuzzer" "${REMOSAIC_FUZZ_SECONDS:-60}"
}

leg_valgrind() {
    # The end-to-end tests and the camera process of the host build (built here if the host leg
    # did not run) under memcheck.
    local dir="$PREFIX" gen=()
    command -v ninja >/dev/null && [ ! -f "$dir/CMakeCache.txt" ] && gen=(-G Ninja)
    cmake -S "$ROOT" -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo || return 1
    cmake --build "$dir" --parallel "$JOBS" || return 1
    python3 "$ROOT/scripts/valgrind_tests.py" "$dir" "$JOBS"
}

# ---------------------------------------------------------------------------------------------

main() {
    local legs=("$@")
    [ ${#legs[@]} -eq 0 ] && legs=("${LEGS[@]}")
    local leg
    for leg in "${legs[@]}"; do
        if ! declare -F "leg_$leg" >/dev/null; then
            echo "unknown leg: $leg (known: ${LEGS[*]})" >&2
            return 2
        fi
    done

    log "packages"
    install_packages "${legs[@]}" || { echo "FAILED: installing packages" >&2; return 1; }

    local results=() passed=0 failed=0 start rc
    local total_start=$SECONDS
    for leg in "${legs[@]}"; do
        log "leg $leg"
        start=$SECONDS
        "leg_$leg"
        rc=$?
        if [ $rc -eq 0 ]; then
            results+=("$(printf '  %-8s PASS  %4ds' "$leg" $((SECONDS - start)))")
            passed=$((passed + 1))
        else
            results+=("$(printf '  %-8s FAIL  %4ds' "$leg" $((SECONDS - start)))")
            failed=$((failed + 1))
        fi
    done

    log "summary ($((SECONDS - total_start))s)"
    printf '%s\n' "${results[@]}"
    echo "legs: $passed passed, $failed failed"
    [ $failed -eq 0 ]
}

main "$@"
