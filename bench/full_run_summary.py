#!/usr/bin/env python3
"""Sums up the full run's own CPU measured by process_figures.py --raw in
sandboxes whose state lay on the disk and on a tmpfs (scripts/bench.sh):
the median of every round with its quartiles, min and max, against the
waits asked.

  full_run_summary.py FOLDER    (FOLDER/disk and FOLDER/tmpfs: "OWN WAITS" a line)"""
import os
import statistics
import sys


def main():
    folder = sys.argv[1]
    for where in ("disk", "tmpfs"):
        with open(os.path.join(folder, where)) as f:
            rows = [tuple(map(float, line.split())) for line in f if line.strip()]
        own = [o for o, _ in rows]
        waits = statistics.median(w for _, w in rows)
        low, high = statistics.quantiles(own, n=4)[::2] if len(own) > 1 else (own[0], own[0])
        print("full install+uninstall, state on %-5s own CPU %.2f ms (quartiles %.2f to %.2f, "
              "min/median/max %.2f/%.2f/%.2f, %d rounds), %.4f%% of the %.2f s of waits asked"
              % (where, statistics.median(own) * 1e3, low * 1e3, high * 1e3, min(own) * 1e3,
                 statistics.median(own) * 1e3, max(own) * 1e3, len(own),
                 100 * statistics.median(own) / waits, waits))
    print("load average at the end: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
