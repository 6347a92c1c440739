#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them inside the simulated host:
# the parameter file's reader and writer, the value rules, the store at 10^2
# to 10^6 keys (complexity fitted), then the whole-process figures, each a
# ratio against its floor measured in the same run. See doc/PERFORMANCE.md.
#
#   scripts/bench.sh [--quick] [BENCHMARK OPTION...]
#
# --quick runs fewer rounds (a check that everything works, not figures to
# quote); other options go to each Google Benchmark binary.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-bench

rounds=300
full_rounds=10
min_time=()
if [ "${1:-}" = "--quick" ]; then
    shift
    rounds=20
    full_rounds=1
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

for b in inpfile_bench rules_bench store_bench; do
    echo "# $b"
    sim/host --build "$build" -- "$build/bench/$b" "${min_time[@]}" "$@"
    echo
done

echo "# whole process, on the simulated host (medians; ratios against the floor of the same run)"
sim/host --build "$build" -- python3 "$root/bench/process_figures.py" --rounds "$rounds" \
    --full-rounds "$full_rounds" --probe "$build/bench/rusage_probe.so" --source "$root"
