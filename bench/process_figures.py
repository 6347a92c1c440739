#!/usr/bin/env python3
"""Whole-process figures of tarncfg on the simulated host, each a ratio
measured in one run with its floor, the cases interleaved round by round so
that a change in the machine's load touches both sides alike.

  -q:        CPU of `tarncfg -q tarn` (with its children) against its floor,
             three shells running the same `rpm -q` commands, and beside it
             a static program that makes the same three system() calls and
             nothing else (the least any such program costs);
  no args:   CPU of `tarncfg` with no arguments (the usage) against that floor;
  full run:  a three-module install and uninstall from named files: the
             tool's own CPU and peak memory (plug-ins included, as they run
             in it) against its children's, and its own CPU against the
             waits the run asks for;
  store:     peak memory of `tarnconf list` and `tarnconf set` on a store of
             a million keys against the file's size.

Runs inside sim/host (scripts/bench.sh starts it there)."""
import argparse
import os
import re
import statistics
import subprocess
import sys

PACKAGES = ["TARNserv", "TARNpellam", "TARNxml"]
# the commands the tool's package query runs, byte for byte
FLOOR = [["/bin/sh", "-c", "rpm -q  %s > /dev/null 2>&1 " % p] for p in PACKAGES]
TRACE = "/var/log/tarnsim/trace"


def cpu_of(argv, stdin="/dev/null", env=None):
    """User plus system seconds of argv and every child it waited for, and
    its exit status. posix_spawn starts it without a copy of this process,
    as the tool's own system() starts its shells, so neither side pays for
    a fork of the Python interpreter."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
    pid = os.posix_spawn(argv[0], argv, env if env is not None else os.environ,
                         file_actions=actions)
    _, status, ru = os.wait4(pid, 0)
    return ru.ru_utime + ru.ru_stime, os.waitstatus_to_exitcode(status)


def floor_cpu():
    return sum(cpu_of(argv)[0] for argv in FLOOR)


def median_ratio(pairs):
    return statistics.median(a / b for a, b in pairs)


def quartiles(values):
    """The first and third quartiles: the spread of a figure's rounds."""
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


def spread(values):
    """min/median/max of a figure's rounds."""
    return "%.3f/%.3f/%.3f" % (min(values), statistics.median(values), max(values))


def side_by_side(cases, rounds):
    """cases: (name, floor argv, case argv, statuses either may end with).
    Each round measures every case's floor and then the case, the order of
    the cases turned round every other round; prints for each the medians
    and the ratio's min/median/max over the rounds."""
    pairs = {name: [] for name, _, _, _ in cases}
    for r in range(rounds):
        for name, floor, case, ok in (cases if r % 2 == 0 else cases[::-1]):
            fl, status = cpu_of(floor)
            assert status in ok, "%s exited %d" % (floor[0], status)
            cl, status = cpu_of(case)
            assert status in ok, "%s exited %d" % (" ".join(case), status)
            pairs[name].append((cl, fl))
    for name, _, _, _ in cases:
        p = pairs[name]
        print("%-34s %8.2f ms  floor %8.2f ms  ratio min/median/max %s (%d rounds)"
              % (name, statistics.median(a for a, _ in p) * 1e3,
                 statistics.median(b for _, b in p) * 1e3, spread([a / b for a, b in p]), len(p)))


def ctl_figures(rounds, floors, source):
    """tarnctl status, template and check against their floors
    (bench/status_floor, template_floor, check_floor)."""
    form = os.path.join(source, "doc", "sample-install.inp")
    side_by_side([
        ("tarnctl status", [os.path.join(floors, "status_floor")],
         ["/usr/sbin/tarnctl", "status"], (0,)),
        ("tarnctl template --install", [os.path.join(floors, "template_floor")],
         ["/usr/sbin/tarnctl", "template", "--install"], (0,)),
        ("tarnctl check --install FILE", [os.path.join(floors, "check_floor"), form],
         ["/usr/sbin/tarnctl", "check", "--install", form], (0, 1)),
    ], rounds)


def write_store(keys):
    store = "/etc/opt/tarn/tarn.conf"
    os.makedirs(os.path.dirname(store), exist_ok=True)
    with open(store, "w") as f:
        for i in range(keys):
            f.write("ktl.k%07d=%07d\n" % (i, i))
    return store


def peak_of(argv, command, probe):
    """Peak resident memory (KiB) of argv, reported by the preloaded probe."""
    env = dict(os.environ)
    env["LD_PRELOAD"] = env.get("LD_PRELOAD", "") + ":" + probe
    env["TARN_RUSAGE_COMMAND"] = command
    out = "/tmp/tarn-bench-peak"
    if os.path.exists(out):
        os.unlink(out)
    env["TARN_RUSAGE_FILE"] = out
    _, status = cpu_of(["/bin/sh", "-c", '"$@"; exit $?', "sh"] + argv, env=env)
    assert status in (0, 1), "%s exited %d" % (argv[0], status)
    return read_rusage(out)["self_rss"]


def get_figures(rounds, probe):
    """`tarnconf get KEY` against `grep -m1 '^KEY=' FILE` on stores of 10^5
    and 10^6 keys, for the first, middle, last and a missing key: CPU round
    by round, and peak memory."""
    for keys in (100000, 1000000):
        store = write_store(keys)
        named = [("first", "ktl.k%07d" % 0), ("middle", "ktl.k%07d" % (keys // 2)),
                 ("last", "ktl.k%07d" % (keys - 1)), ("missing", "ktl.kmissing")]
        side_by_side([("get %s of 10^%d keys" % (where, len(str(keys)) - 1),
                       ["/bin/grep", "-m1", "^%s=" % key, store],
                       ["/usr/sbin/tarnconf", "get", key], (0, 1)) for where, key in named],
                     rounds)
        key = named[2][1]
        ratios, grep_peaks, get_peaks = [], [], []
        for _ in range(5):
            g = peak_of(["/bin/grep", "-m1", "^%s=" % key, store], "grep", probe)
            t = peak_of(["/usr/sbin/tarnconf", "get", key], "tarnconf", probe)
            grep_peaks.append(g)
            get_peaks.append(t)
            ratios.append(t / g)
        print("get last of 10^%d keys, peak memory   %.2f MiB  grep %.2f MiB  ratio min/median/max "
              "%s (5 rounds; file %.1f MiB)" % (len(str(keys)) - 1,
                                                statistics.median(get_peaks) / 1024,
                                                statistics.median(grep_peaks) / 1024,
                                                spread(ratios), os.path.getsize(store) / 2**20))
        os.unlink(store)


def load_average():
    return "%.1f %.1f %.1f" % os.getloadavg()


def query_figures(rounds, system_floor):
    q, bare, least = [], [], []
    for _ in range(rounds):
        if system_floor is not None:
            fl = floor_cpu()
            cl, status = cpu_of([system_floor])
            assert status == 0, "%s exited %d" % (system_floor, status)
            least.append((cl, fl))
        fq = floor_cpu()
        cq, status = cpu_of(["/usr/sbin/tarncfg", "-q", "tarn"])
        assert status in (0, 1), "tarncfg -q tarn exited %d" % status
        fb = floor_cpu()
        cb, status = cpu_of(["/usr/sbin/tarncfg"])
        assert status == 1, "tarncfg without arguments exited %d" % status
        q.append((cq, fq))
        bare.append((cb, fb))
    cases = [("tarncfg -q tarn", q), ("tarncfg (no arguments)", bare)]
    if least:
        cases.append(("three system() calls", least))
    for name, pairs in cases:
        tool = statistics.median(a for a, _ in pairs)
        flo = statistics.median(b for _, b in pairs)
        low, high = quartiles([a / b for a, b in pairs])
        print("%-26s %8.2f ms  floor %8.2f ms  ratio %.3f, quartiles %.3f to %.3f, "
              "min/median/max %s (%d rounds; ratio of medians %.3f)"
              % (name, tool * 1e3, flo * 1e3, median_ratio(pairs), low, high,
                 spread([a / b for a, b in pairs]), len(pairs), tool / flo))


def read_rusage(path):
    with open(path) as f:
        lines = f.read().split("\n")
    rows = [line.split() for line in lines if line.startswith("self ")]
    assert rows, "no rusage line in %s" % path
    r = rows[-1]
    return {"self_cpu": float(r[1]) + float(r[2]), "self_rss": int(r[3]),
            "child_cpu": float(r[5]) + float(r[6]), "child_rss": int(r[7])}


def waits_since(offset):
    with open(TRACE) as f:
        f.seek(offset)
        text = f.read()
    return sum(float(m) for m in re.findall(r"^wait ([0-9.]+)$", text, re.M))


def full_run_figures(rounds, probe, source, raw=None):
    env = dict(os.environ)
    env["LD_PRELOAD"] = env.get("LD_PRELOAD", "") + ":" + probe
    env["TARN_RUSAGE_COMMAND"] = "tarncfg"
    answers = "/tmp/tarncfg-bench-answers"
    with open(answers, "w") as f:
        f.write("y\n" * 100)
    runs = []
    for i in range(rounds):
        figures = {}
        for mode, inp in (("-install", "sample-install.inp"),
                          ("-uninstall", "sample-uninstall.inp")):
            out = "/tmp/tarncfg-bench-rusage"
            if os.path.exists(out):
                os.unlink(out)
            env["TARN_RUSAGE_FILE"] = out
            start = os.path.getsize(TRACE) if os.path.exists(TRACE) else 0
            # a small shell forks the tool, so that its peak memory is its
            # own and not inherited from a larger parent across exec
            _, status = cpu_of(["/bin/sh", "-c", '"$@"; exit $?', "sh", "/usr/sbin/tarncfg", mode,
                                "-f", os.path.join(source, "doc", inp), "-k", "Bench-Secret-1"],
                               stdin=answers, env=env)
            assert status == 0, "tarncfg %s exited %d" % (mode, status)
            figures[mode] = read_rusage(out)
            figures[mode]["waits"] = waits_since(start)
        runs.append(figures)
    owns = [r["-install"]["self_cpu"] + r["-uninstall"]["self_cpu"] for r in runs]
    own = statistics.median(owns)
    kids = statistics.median(r["-install"]["child_cpu"] + r["-uninstall"]["child_cpu"]
                             for r in runs)
    waits = statistics.median(r["-install"]["waits"] + r["-uninstall"]["waits"] for r in runs)
    rss = max(max(r["-install"]["self_rss"], r["-uninstall"]["self_rss"]) for r in runs)
    krss = max(max(r["-install"]["child_rss"], r["-uninstall"]["child_rss"]) for r in runs)
    print("full install+uninstall     own CPU %.2f ms, children %.2f ms (own/children %.3f); "
          "waits asked %.2f s, own CPU %.4f%% of them" % (own * 1e3, kids * 1e3, own / kids,
                                                          waits, 100 * own / waits))
    if raw is not None:
        with open(raw, "a") as f:
            f.write("".join("%.6f %.6f\n" % (o, waits) for o in owns))
    if len(owns) > 1:
        low, high = quartiles(owns)
        print("full install+uninstall     own CPU quartiles %.2f to %.2f ms"
              % (low * 1e3, high * 1e3))
    print("full install+uninstall     own peak memory %.2f MiB, largest child %.2f MiB "
          "(median of %d rounds, peaks the largest)" % (rss / 1024, krss / 1024, len(runs)))


def store_memory_figures(probe, keys=1000000):
    """Peak memory of `tarnconf list` and `tarnconf set` on a store of a
    million keys, against the store file's size."""
    store = "/etc/opt/tarn/tarn.conf"
    os.makedirs(os.path.dirname(store), exist_ok=True)
    with open(store, "w") as f:
        for i in range(keys):
            f.write("ktl.k%07d=%07d\n" % (i, i))
    size = os.path.getsize(store)
    env = dict(os.environ)
    env["LD_PRELOAD"] = env.get("LD_PRELOAD", "") + ":" + probe
    env["TARN_RUSAGE_COMMAND"] = "tarnconf"
    out = "/tmp/tarnconf-bench-rusage"
    for args in (["list"], ["set", "ktl.k0000000", "changed"]):
        if os.path.exists(out):
            os.unlink(out)
        env["TARN_RUSAGE_FILE"] = out
        _, status = cpu_of(["/bin/sh", "-c", '"$@"; exit $?', "sh", "/usr/sbin/tarnconf"] + args,
                           env=env)
        assert status == 0, "tarnconf %s exited %d" % (args[0], status)
        r = read_rusage(out)
        print("tarnconf %-5s %d keys     CPU %.0f ms, peak memory %.1f MiB for a file of %.1f MiB "
              "(%.2f times)" % (args[0], keys, r["self_cpu"] * 1e3, r["self_rss"] / 1024,
                                size / 2**20, r["self_rss"] * 1024 / size))
    os.unlink(store)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", choices=["query", "full", "ctl", "get"],
                    help="only the query figures or only the full run")
    ap.add_argument("--rounds", type=int, default=200)
    ap.add_argument("--full-rounds", type=int, default=5)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--system-floor",
                    help="bench/system_floor: the three package queries alone, held against "
                    "the same floor")
    ap.add_argument("--floors", help="the build's bench folder, with tarnctl's floors")
    ap.add_argument("--raw", help="append the full run's own CPU and waits of each round here")
    args = ap.parse_args()
    with open("/proc/1/comm") as f:
        if f.read().strip() != "siminit":
            sys.exit("process_figures.py: run it inside sim/host (scripts/bench.sh does)")
    # A package install of the store library runs ldconfig (its trigger),
    # so on a host the tool finds libtarnconf.so.1 in the loader's cache;
    # the simulated host installs the build without it, and each start of
    # the tool would search some thirty folders for the library instead.
    subprocess.run(["ldconfig"], check=True)
    print("load average at the start: %s" % load_average())
    if args.only in (None, "query"):
        query_figures(args.rounds, args.system_floor)
    if args.only in (None, "full"):
        full_run_figures(args.full_rounds, args.probe, args.source, args.raw)
    if args.only in (None, "ctl") and args.floors:
        ctl_figures(args.rounds, args.floors, args.source)
    if args.only in (None, "get"):
        get_figures(max(args.rounds // 5, 5), args.probe)
    if args.only is None:
        store_memory_figures(args.probe)
    print("load average at the end: %s" % load_average())


if __name__ == "__main__":
    main()
