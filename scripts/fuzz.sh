#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan + UBSan) and runs each for a while;
# fails on the first finding, which is kept under the build folder.
# Usage: scripts/fuzz.sh [seconds per target, default 30] [build-dir] [target...]
#   e.g. scripts/fuzz.sh 600 build-fuzz dispatch orders
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=$(realpath -m "${2:-$root/build-fuzz}")  # absolute: the targets change directory
shift 2 || shift $# || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
    targets=(dispatch orders match_phases map_file unit_types settings console_lines sidecar_answers record_reader admin_requests)

"$root/scripts/setup.sh"
CXX=clang++-14 cmake -S "$root" -B "$build" -DRTS_FUZZ=ON -DRTS_BUILD_TESTS=OFF \
    -DRTS_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

findings="$build/findings"
mkdir -p "$findings"
# One target; its log ends with its figures, or the finding.
run_target() {
    local target=$1
    # New inputs go to a scratch corpus; the seeds in the repository stay.
    local corpus="$build/corpus/$target" log="$build/$target.log"
    mkdir -p "$corpus"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        "$build/bin/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$findings/$target-" \
            -dict="$root/fuzz/dict/$target.dict" "$corpus" "$root/fuzz/corpus/$target" \
            >"$log" 2>&1
}

# As many targets at once as there are processors: each is single-threaded.
jobs=$(nproc)
failed=()
for ((i = 0; i < ${#targets[@]}; i += jobs)); do
    batch=("${targets[@]:i:jobs}")
    echo "=== fuzz ${batch[*]} for ${seconds}s each: $(date -u +%T)"
    pids=()
    for target in "${batch[@]}"; do
        run_target "$target" &
        pids+=($!)
    done
    for j in "${!batch[@]}"; do
        target=${batch[$j]}
        if wait "${pids[$j]}"; then
            echo "$target: $(grep -E '^stat::number_of_executed_units|^Done ' "$build/$target.log" | tr '\n' ' ')"
        else
            failed+=("$target")
        fi
    done
done
for target in "${failed[@]}"; do
    echo "Finding in $target (input kept in $findings):"
    grep -v '^LoadMap: \|^LoadUnitTypes: \|^sending ' "$build/$target.log" | tail -60
done
[ ${#failed[@]} -eq 0 ] || exit 1
echo "=== fuzzing passed: $(date -u +%T)"
