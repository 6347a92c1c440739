#!/usr/bin/python3
"""Joining a tree on a fleet of two simulated hosts, run on the fleet's
controller (sim/fleet --hosts 2):

    joincase.py BUILD

tarn01 makes a new tree; tarn02's joins with a wrong password and with an
address where no server answers fail with their message and leave nothing
configured; then tarn02 joins, an entry added on either server reaches the
other within a bound, an upgrade of tarn02 keeps its copy and its
replication, tarn02's uninstall leaves the tree on tarn01 without
its server object, and tarn01's uninstall asks before the tree goes."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reflib import PASSWORD, Failure, check, outcome  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SUFFIX = 'dc=JOINTREE'
FIRST, SECOND = '198.18.0.11', '198.18.0.12'
# seconds that a change may take to reach the other server
REPLICATION_BOUND = 60


def on(host, action, *args, password=None):
    cmd = ['ssh', host, 'python3', os.path.join(HERE, 'hostcmd.py'), action] + list(args)
    proc = subprocess.run(cmd, input=(password + '\n') if password is not None else '',
                          text=True, capture_output=True, timeout=300)
    if proc.returncode != 0:
        raise Failure('%s %s: status %d\n%s%s'
                      % (host, action, proc.returncode, proc.stdout, proc.stderr))
    return json.loads(proc.stdout.strip().splitlines()[-1])


def arrives(host, dn):
    """Polls host for dn, at most REPLICATION_BOUND seconds (each poll is
    an SSH round trip of its own; no sleep)."""
    import time
    deadline = time.monotonic() + REPLICATION_BOUND
    while time.monotonic() < deadline:
        if on(host, 'has', dn)['found']:
            return True
    return False


def nothing_configured(host):
    state = on(host, 'state')
    return state['query'] == 1 and not state['instance'] and not state['context_key']


def join(build):
    for host in ('tarn01', 'tarn02'):
        on(host, 'layout', build)
    r = on('tarn01', 'new', password=PASSWORD)
    check(r['status'] == 0, 'new tree on tarn01 failed:\n' + r['out'])

    r = on('tarn02', 'join', FIRST, password=PASSWORD + '-wrong')
    check(r['status'] != 0 and 'Unable to log in to the directory server at ldap://%s:389/'
          % FIRST in r['out'], 'a wrong password was not refused:\n' + r['out'])
    check(nothing_configured('tarn02'), 'a refused join left something configured')
    r = on('tarn02', 'join', '198.18.0.2', password=PASSWORD)
    check(r['status'] != 0 and 'Unable to reach the directory server at ldap://198.18.0.2:389/'
          in r['out'], 'an unreachable address was not refused:\n' + r['out'])
    check(nothing_configured('tarn02'), 'a refused join left something configured')

    r = on('tarn02', 'join', FIRST, password=PASSWORD)
    check(r['status'] == 0, 'the join failed:\n' + r['out'])
    state = on('tarn02', 'state')
    check(state['query'] == 0 and len(state['servers']) == 2,
          'tarn02 after the join: %s' % state)

    on('tarn01', 'add', 'cn=from-first,o=corp,' + SUFFIX)
    check(arrives('tarn02', 'cn=from-first,o=corp,' + SUFFIX),
          'an entry added on tarn01 did not reach tarn02')
    on('tarn02', 'add', 'cn=from-second,o=corp,' + SUFFIX)
    check(arrives('tarn01', 'cn=from-second,o=corp,' + SUFFIX),
          'an entry added on tarn02 did not reach tarn01')

    # an upgrade of the replica keeps its copy, and replication goes on
    r = on('tarn02', 'upgrade', password=PASSWORD)
    check(r['status'] == 0, 'the replica\'s upgrade failed:\n' + r['out'])
    check(on('tarn02', 'has', 'cn=from-first,o=corp,' + SUFFIX)['found'],
          'the replica\'s upgrade lost an entry')
    on('tarn01', 'add', 'cn=after-upgrade,o=corp,' + SUFFIX)
    check(arrives('tarn02', 'cn=after-upgrade,o=corp,' + SUFFIX),
          'an entry added on tarn01 after the upgrade did not reach tarn02')

    r = on('tarn02', 'uninstall', 'n', password=PASSWORD)
    check(r['status'] == 0 and 'Proceed with removal' not in r['out'],
          'the replica\'s uninstall failed or asked:\n' + r['out'])
    check(nothing_configured('tarn02'), 'the replica\'s uninstall left it configured')
    state = on('tarn01', 'state')
    check(state['query'] == 0 and len(state['servers']) == 1 and
          on('tarn01', 'has', 'cn=from-second,o=corp,' + SUFFIX)['found'],
          'tarn01 after the replica left: %s' % state)

    r = on('tarn01', 'uninstall', 'y', password=PASSWORD)
    check(r['status'] == 0 and 'Proceed with removal of server?' in r['out'],
          'the last server\'s uninstall:\n' + r['out'])
    check(nothing_configured('tarn01'), 'the last server\'s uninstall left it configured')


def main():
    build = sys.argv[1]
    return outcome('join', lambda: join(build))


if __name__ == '__main__':
    sys.exit(main())
