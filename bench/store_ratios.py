#!/usr/bin/env python3
"""The store benchmark's figures from its JSON output (run with
--benchmark_repetitions and --benchmark_enable_random_interleaving, so that
the repetitions of all cases are interleaved): each case's CPU time as
min/median/max over the repetitions, and the ratios of the cases that are
held against each other, repetition by repetition.

  store_ratios.py STORE_BENCH.json"""
import collections
import json
import statistics
import sys

PAIRS = [("BM_StoreLoadColliding/100000", "BM_StoreLoad/100000")] + [
    ("BM_StoreGetOne/%d" % n, "BM_StoreGetByLoad/%d" % n)
    for n in (100, 10**3, 10**4, 10**5, 10**6)]


def spread(values, fmt="%.3f"):
    return "/".join(fmt % v for v in (min(values), statistics.median(values), max(values)))


def main():
    with open(sys.argv[1]) as f:
        data = json.load(f)
    runs = collections.defaultdict(dict)
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        runs[b["run_name"]][b.get("repetition_index", 0)] = b
    for name, reps in sorted(runs.items()):
        cpu = [r["cpu_time"] for r in reps.values()]
        heap = [r["heap_per_file_byte"] for r in reps.values() if "heap_per_file_byte" in r]
        print("%-30s CPU min/median/max %s %s (%d repetitions)%s"
              % (name, spread(cpu, "%.4g"), reps[0]["time_unit"], len(cpu),
                 "; heap/file %s" % spread(heap) if heap else ""))
    for case, floor in PAIRS:
        if case not in runs or floor not in runs:
            continue
        ratios = [runs[case][i]["cpu_time"] / runs[floor][i]["cpu_time"]
                  for i in runs[case] if i in runs[floor]]
        print("%-30s against %-26s ratio min/median/max %s (%d repetitions)"
              % (case, floor, spread(ratios), len(ratios)))


if __name__ == "__main__":
    main()
