#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz workflow (clang-16, ASan, UBSan) and runs each for
# SECONDS, all at once (at most one per core). Fails when a target reports a finding.
#   fuzz/run.sh SECONDS [TARGET...]     TARGET is one of: rux pelta content layout args
# Inputs libFuzzer finds grow a working corpus under build/fuzz/work/; the checked-in seeds in
# fuzz/corpus/ are only read. Findings and logs land in build/fuzz/findings/ and build/fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(rux pelta content layout args)

if ! command -v clang++-16 >/dev/null; then
    echo "fuzz: clang++-16 is not installed (Debian packages clang-16 and libclang-rt-16-dev)" >&2
    exit 2
fi

cmake --workflow --preset fuzz >build-fuzz.log 2>&1 || { tail -40 build-fuzz.log >&2; echo "fuzz: build failed" >&2; exit 1; }
rm -f build-fuzz.log

out=build/fuzz
mkdir -p "$out/logs" "$out/findings"
jobs=$(nproc)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

run_target() {
    local name=$1 work="$out/work/$1"
    mkdir -p "$work" "$out/findings/$name"
    # -timeout catches hangs, -rss_limit_mb runaway memory; both count as findings.
    "$out/fuzz/fuzz_$name" "$work" "fuzz/corpus/$name" \
        -dict="fuzz/dict/$name.dict" -max_total_time="$seconds" -max_len=8192 \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$out/findings/$name/" >"$out/logs/$name.log" 2>&1
}

declare -A status
pids=()
names=()
for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
    run_target "$name" &
    pids+=($!)
    names+=("$name")
done
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then status[${names[$i]}]=ok; else status[${names[$i]}]=FINDING; fi
done

failed=0
for name in "${names[@]}"; do
    log="$out/logs/$name.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    corpus=$(find "$out/work/$name" -type f | wc -l)
    printf 'fuzz %-8s %-7s %12s runs %8s exec/s %6s inputs in corpus\n' "$name" "${status[$name]}" "${runs:-?}" "${rate:-?}" "$corpus"
    if [ "${status[$name]}" != ok ]; then
        failed=1
        grep -E '^(==[0-9]+==ERROR|invariant broken|SUMMARY|artifact_prefix|Test unit written)' "$log" | head -10 >&2 || true
        echo "fuzz: full log in $log, reproducers in $out/findings/$name/" >&2
    fi
done
exit $failed
