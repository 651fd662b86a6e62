#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds, each on its own corpus (grown in
# BUILD/corpus/<target>) and its seeds (BUILD/seeds/<target>); all at once when the
# machine has a core for each, else one after another. A crash, leak, timeout or
# out-of-memory leaves its input in BUILD/artifacts/<target>/ and fails the run.
# An input is a timeout when it takes more than FUZZ_TIMEOUT seconds (default 5):
# no input of 1 MB takes a release build more than 1 s, and this build, sanitized
# and instrumented, runs a few times slower; inputs are held to 1 MB.
# Usage: fuzz/run_fuzzers.sh BUILD SECONDS [TARGET...]
set -uo pipefail
build=$1 seconds=$2
shift 2
targets=("$@")
# Without targets named: every target of the build (BUILD/fuzz/targets.txt, which
# fuzz/CMakeLists.txt writes).
[ ${#targets[@]} -gt 0 ] || mapfile -t targets <"$build/fuzz/targets.txt"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

run_one() {
    local target=$1
    mkdir -p "$build/corpus/$target" "$build/artifacts/$target" "$build/seeds/$target"
    "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 \
        -timeout="${FUZZ_TIMEOUT:-5}" -max_len=1048576 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target/" \
        "$build/corpus/$target" "$build/seeds/$target" >"$build/$target.log" 2>&1
    local status=$?
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$')
    if [ $status -eq 0 ]; then
        echo "fuzz: $target: ${runs:-?} runs in ${seconds}s, no finding"
    else
        echo "fuzz: $target: FINDING (exit $status), see $build/$target.log and $build/artifacts/$target/"
    fi
    return $status
}

failed=0
if [ "$(nproc)" -ge ${#targets[@]} ]; then
    pids=()
    for target in "${targets[@]}"; do run_one "$target" & pids+=($!); done
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
else
    for target in "${targets[@]}"; do run_one "$target" || failed=1; done
fi
exit $failed
