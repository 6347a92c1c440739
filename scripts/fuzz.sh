#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build folder build-fuzz)
# and runs each for SECONDS (default 60), all at the same time, each in its
# own simulated host. Prints per target the executions and the findings and
# exits 1 when any target found something or could not run.
#
#   scripts/fuzz.sh [SECONDS]
#
# The seed corpus fuzz/corpus/NAME and the dictionary fuzz/NAME.dict are only
# read; new inputs go to build-fuzz/fuzz-work/NAME and are taken up again by
# the next run. A finding
# is kept in build-fuzz/fuzz-findings/NAME/ (crash-*, leak-*, timeout-*,
# oom-*), the target's output in build-fuzz/fuzz-logs/NAME.log. Replay one
# with build-fuzz/fuzz/NAME_fuzz FILE inside sim/host --build build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case $seconds in
'' | *[!0-9]* | 0)
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
    ;;
esac

build="build-fuzz"
# the whole build, tests aside: the simulated host installs all of it
CC=clang CXX=clang++ cmake -S . -B "$build" -DTARN_FUZZ=ON -DTARN_SANITIZE=ON \
    -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

targets=()
for f in "$build"/fuzz/*_fuzz; do
    [ -x "$f" ] && targets+=("$(basename "$f" _fuzz)")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz target was built" >&2; exit 1; }

work=$build/fuzz-work findings=$build/fuzz-findings logs=$build/fuzz-logs
declare -A pid
# Only the targets' standard output is closed: a broken property is told on
# the error stream, and its line must reach the log.
for t in "${targets[@]}"; do
    mkdir -p "$work/$t" "$logs"
    rm -rf "${findings:?}/$t"
    mkdir -p "$findings/$t"
    sim/host --build "$build" -- "$build/fuzz/${t}_fuzz" -dict="fuzz/$t.dict" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/$t/" \
        "$work/$t" "fuzz/corpus/$t" >"$logs/$t.log" 2>&1 &
    pid[$t]=$!
done

failed=0
for t in "${targets[@]}"; do
    status=0
    wait "${pid[$t]}" || status=$?
    log=$logs/$t.log
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    cov=$( (grep -Eo 'cov: [0-9]+' "$log" || true) | tail -n 1 | cut -d' ' -f2)
    found=$(find "$findings/$t" -type f | wc -l)
    printf '%s: %s executions, %d findings (coverage %s, %d inputs in %s)\n' \
        "$t" "${execs:-?}" "$found" "${cov:-?}" "$(find "$work/$t" -type f | wc -l)" "$work/$t"
    if [ "$found" -gt 0 ] || [ "$status" -ne 0 ]; then
        failed=1
        [ "$found" -gt 0 ] && find "$findings/$t" -type f -printf '  finding: %p\n'
        echo "  status $status; from $log:"
        { grep -E -m 3 '(broken|ERROR|runtime error|SUMMARY): ' "$log" || true; tail -n 4 "$log"; } |
            sed 's/^/  | /'
    fi
done
exit $failed
