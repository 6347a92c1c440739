#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them inside the simulated host:
# the parameter file's reader and writer, the value rules, the store at 10^2
# to 10^6 keys (complexity fitted), then the whole-process figures, each a
# ratio against its floor measured in the same run. See doc/PERFORMANCE.md.
#
#   scripts/bench.sh [--quick] [BENCHMARK OPTION...]
#
# --quick runs fewer rounds (a check that everything works, not figures to
# quote); other options go to each Google Benchmark binary. BENCH_CPUS, a
# list for taskset (for example 7,8), pins every measurement to those cores.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-bench

rounds=300
repetitions=5
pin=()
[ -z "${BENCH_CPUS:-}" ] || pin=(taskset -c "$BENCH_CPUS")
full_rounds=10
blocks=6
min_time=()
if [ "${1:-}" = "--quick" ]; then
    shift
    rounds=20
    full_rounds=1
    blocks=1
    repetitions=2
    min_time=(--benchmark_min_time=0.01)
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARN_SANITIZE=OFF >/dev/null
cmake --build "$build" -j6 >/dev/null
[ -x "$build/bench/store_bench" ] ||
    { echo "bench.sh: Google Benchmark was not found (libbenchmark-dev)" >&2; exit 1; }

echo "# machine"
lscpu | grep -E '^(Model name|CPU\(s\)|Thread|Hypervisor)' || true
uname -sr
echo

for b in form_bench rules_bench; do
    echo "# $b"
    "${pin[@]}" sim/host --build "$build" -- "$build/bench/$b" "${min_time[@]}" "$@"
    echo
done
# the store's cases repeated, the repetitions of all of them interleaved,
# so that the cases held against each other meet the same load
echo "# store_bench ($repetitions repetitions, interleaved)"
"${pin[@]}" sim/host --build "$build" -- "$build/bench/store_bench" "${min_time[@]}" \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true --benchmark_out="$build/store_bench.json" "$@"
python3 "$root/bench/store_ratios.py" "$build/store_bench.json"
echo

echo "# whole process, on the simulated host (medians; ratios against the floor of the same run)"
"${pin[@]}" sim/host --build "$build" -- python3 "$root/bench/process_figures.py" --rounds "$rounds" \
    --full-rounds "$full_rounds" --probe "$build/bench/rusage_probe.so" --source "$root" \
    --system-floor "$build/bench/system_floor" --floors "$build/bench"
echo

# The full run's own CPU depends on the file system under the simulated
# host's /etc and /var: every atomic save creates a file, and ext4 looks for
# a free inode past those deleted in the last minute or so, which on a disk
# shared with other jobs are many. So the full run is measured again in
# sandboxes whose state lies on the disk (a folder under /tmp) and on a
# tmpfs, alternated block by block. The tmpfs is mounted over the state
# folder in a mount namespace of the run's own, so that nothing of it
# outlives the run; it cannot lie under /dev/shm, which the sandbox replaces
# with a /dev of its own before it mounts the state's layers.
if command -v unshare >/dev/null; then
    echo "# full run: sandbox state on the disk and on a tmpfs, alternated ($blocks blocks of $full_rounds rounds)"
    raw=$(mktemp -d "$build/fullrun.XXXXXX")
    for _ in $(seq "$blocks"); do
        for where in disk tmpfs; do
            state=$(mktemp -d /tmp/tarn-bench-state.XXXXXX)
            wrap=()
            # shellcheck disable=SC2016 # the inner shell expands its arguments
            [ "$where" = disk ] || wrap=(unshare --mount --propagation private -- bash -c \
                'mount -n -t tmpfs -o mode=700 tmpfs "$1" && shift && exec "$@"' _ "$state")
            "${pin[@]}" "${wrap[@]}" sim/host --build "$build" --state "$state" -- \
                python3 "$root/bench/process_figures.py" \
                --only full --full-rounds "$full_rounds" --probe "$build/bench/rusage_probe.so" \
                --source "$root" --raw "$raw/$where" >/dev/null
            rm -rf "$state"
        done
    done
    python3 "$root/bench/full_run_summary.py" "$raw"
    rm -rf "$raw"
fi
