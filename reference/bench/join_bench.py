#!/usr/bin/python3
"""A join to a tree of N entries by the reference module against the same
replication set up by hand, on a fleet of two (run on its controller):

    sim/fleet --build BUILD --hosts 2 -- python3 reference/bench/join_bench.py BUILD [N] [ROUNDS]

tarn01 makes a new tree and is filled with N entries; then, each round,
tarn02 joins it with tarncfg (the tool's own waits recorded, not slept),
timed until the tool ends and until the tree's last entry is there, and is
uninstalled; then a slapd set up by hand on tarn02 (a consumer of tarn01
as the replicator) is timed from its configuration to the last entry.
BENCH_DBDIR (default /var/tmp) is where both databases of tarn02 go."""
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PASSWORD = 'Bench-s3cret-77'


DBDIR = os.environ.get('BENCH_DBDIR', '/var/tmp')


def on(host, *args):
    proc = subprocess.run(['ssh', host, 'BENCH_DBDIR=' + DBDIR, 'python3',
                           os.path.join(HERE, 'benchhost.py')] + list(args),
                          input=PASSWORD + '\n', text=True, capture_output=True, timeout=900)
    if proc.returncode != 0:
        sys.exit('%s %s: %s%s' % (host, args, proc.stdout, proc.stderr))
    return json.loads(proc.stdout.strip().splitlines()[-1])


def main():
    build = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    for host in ('tarn01', 'tarn02'):
        subprocess.run(['ssh', host, 'python3', os.path.join(HERE, '..', '..', 'tests', 'reference',
                                                             'hostcmd.py'), 'layout', build],
                       check=True, capture_output=True)
    if on('tarn01', 'new')['status'] != 0:
        sys.exit('new tree failed')
    filled = on('tarn01', 'fill', str(n))['count']
    tool, tool_complete, byhand = [], [], []
    for _ in range(rounds):
        r = on('tarn02', 'join-timed', '198.18.0.11')
        # the joining server's own object is one more
        if r['count'] != filled + 1:
            sys.exit('the join received %d entries of %d' % (r['count'], filled + 1))
        tool.append(r['tool'])
        tool_complete.append(r['complete'])
        on('tarn02', 'uninstall')
        r = on('tarn02', 'byhand-timed', '198.18.0.11')
        if r['count'] != filled:
            sys.exit('the replica by hand received %d entries of %d' % (r['count'], filled))
        byhand.append(r['complete'])
    m = statistics.median
    load = open('/proc/loadavg').read().split()[0]
    print('entries %d, rounds %d, load %s, databases in %s' % (filled, rounds, load, DBDIR))
    print('join with tarncfg -install -m tarn, until the tool ends   %.3f s' % m(tool))
    print('  ... until the last entry is on the joining server       %.3f s  (ratio %.2f)'
          % (m(tool_complete), m(tool_complete) / m(byhand)))
    print('floor: a replica set up by hand, until the last entry      %.3f s' % m(byhand))


if __name__ == '__main__':
    main()
