#!/usr/bin/env bash
# Runs the fuzz target for a bounded time from a copy of the seed corpus; any finding fails.
#
# usage: fuzz/run_fuzz.sh FUZZER [SECONDS]      (default 60 s)
#   REMOSAIC_FUZZ_ARTIFACTS   where a crashing input is kept (default: a temp dir, printed)
#
# One process: libFuzzer's fork mode would drop a seed that crashes or leaks without a report.
set -uo pipefail

fuzzer="${1:?usage: run_fuzz.sh FUZZER [SECONDS]}"
seconds="${2:-60}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/remosaic_fuzz_run.XXXXXX")"
artifacts="${REMOSAIC_FUZZ_ARTIFACTS:-$work/artifacts}"
mkdir -p "$work/corpus" "$artifacts"
cp "$here"/corpus/* "$work/corpus/"

# Inputs that switch the dumps on write whole frames and gain maps: into memory where it can be
# had, rather than through a disk's file system.
dumps="$(mktemp -d /dev/shm/remosaic_fuzz_dumps.XXXXXX 2>/dev/null)" || dumps="$work/dumps"
mkdir -p "$dumps"
trap 'rm -rf "$dumps"' EXIT

# Sanitizer findings abort; libFuzzer reports a leak, a crash or a timeout with a non-zero exit.
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
REMOSAIC_FUZZ_TMP="$dumps" \
    "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=30 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" "$work/corpus" \
    >"$work/log" 2>&1
rc=$?

# libFuzzer's count of executions and the coverage of its last status line.
executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")"
coverage="$(grep -a '^#[0-9].* cov: ' "$work/log" | tail -n 1 |
    sed -n 's/.* \(cov: [0-9]*\) \(ft: [0-9]*\).*/\1, \2/p')"
if [ $rc -ne 0 ]; then
    tail -n 80 "$work/log"
    echo "fuzzing FAILED (exit $rc) after ${executions:-?} executions; log and inputs kept in" \
        "$work, $artifacts:" >&2
    ls -l "$artifacts" >&2
    exit 1
fi
rm -rf "$work"
echo "fuzzing passed: ${executions:-?} executions in $seconds s, ${coverage:-no cov line}, no finding"
