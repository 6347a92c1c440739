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

for b in form_bench rules_bench store_bench; do
    echo "# $b"
    "${pin[@]}" sim/host --build "$build" -- "$build/bench/$b" "${min_time[@]}" "$@"
    echo
done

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
# tmpfs (/dev/shm), alternated block by block.
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
    echo "# full run: sandbox state on the disk and on a tmpfs, alternated ($blocks blocks of $full_rounds rounds)"
    raw=$(mktemp -d "$build/fullrun.XXXXXX")
    for _ in $(seq "$blocks"); do
        for where in disk tmpfs; do
            case $where in
                disk) state=$(mktemp -d /tmp/tarn-bench-state.XXXXXX) ;;
                tmpfs) state=$(mktemp -d /dev/shm/tarn-bench-state.XXXXXX) ;;
            esac
            "${pin[@]}" sim/host --build "$build" --state "$state" -- python3 "$root/bench/process_figures.py" \
                --only full --full-rounds "$full_rounds" --probe "$build/bench/rusage_probe.so" \
                --source "$root" --raw "$raw/$where" >/dev/null
            rm -rf "$state"
        done
    done
    python3 "$root/bench/full_run_summary.py" "$raw"
    rm -rf "$raw"
fi
