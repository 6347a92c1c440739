#!/usr/bin/python3
"""A new tree's install by the reference module against the floor of
making the same database with slapadd, in the simulated host:

    sim/host --build BUILD -- python3 reference/bench/newtree_bench.py BUILD [ROUNDS]

Each round, interleaved: tarncfg -install -m tarn of a new tree (the tool's
own waits recorded, not slept), timed from the start of the process to its
end; then the floor, slapadd of the same configuration and entries (taken
with slapcat from the tool's instance) into empty folders, alone and with
the start of slapd until it answers; then the uninstall; and the same
install with the stand-in plug-in, which is what the tool costs without the
module. Prints medians."""
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                'tests', 'reference'))
from reflib import lay_out, new_tree_values, run_tool, sh, write_inp  # noqa: E402

SUFFIX = 'dc=REFTREE'


def floor(config, data):
    """slapadd of config and data into fresh folders: seconds for that, and
    for that and a slapd started on a socket of its own until it answers."""
    # on the file system of the module's database folder
    with tempfile.TemporaryDirectory(dir='/var/tmp') as d:
        conf, db, run = d + '/slapd.d', d + '/db', d + '/run'
        for p in (conf, db, run):
            os.mkdir(p)
        config = config.replace('/var/tarn/dib', db).replace('/run/tarnldap', run)
        t0 = time.monotonic()
        sh(['slapadd', '-q', '-F', conf, '-n', '0'], input_text=config)
        sh(['slapadd', '-q', '-F', conf, '-b', SUFFIX], input_text=data)
        t1 = time.monotonic()
        url = 'ldapi://' + (run + '/ldapi').replace('/', '%2F')
        sh(['slapd', '-F', conf, '-h', url])
        while sh(['ldapsearch', '-Q', '-Y', 'EXTERNAL', '-H', url, '-b', SUFFIX, '-s', 'base',
                  '1.1'], ok=None).returncode != 0:
            pass
        t2 = time.monotonic()
        with open(run + '/slapd.pid') as f:
            pid = int(f.read())
        os.kill(pid, 15)
        while os.path.exists('/proc/%d' % pid):
            time.sleep(0.01)
    return t1 - t0, t2 - t0


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    lay_out(build)
    write_inp('/root/new.inp', new_tree_values())
    write_inp('/root/un.inp', [('Admin Name and Context', 'CN=admin.O=corp')])
    tool, add, add_start, standin = [], [], [], []
    reference = open('/usr/lib/libtarninst.so', 'rb').read()
    for _ in range(rounds):
        # the same run with the stand-in plug-in: what the tool itself costs
        sh(['cp', build + '/sim/plugins/libtarninst.so', '/usr/lib/libtarninst.so'])
        t0 = time.monotonic()
        status, out = run_tool(['-install', '-m', 'tarn', '-f', '/root/new.inp'])
        standin.append(time.monotonic() - t0)
        sh('rm -rf /var/tarn /etc/opt/tarn/tarn.conf')
        with open('/usr/lib/libtarninst.so', 'wb') as f:
            f.write(reference)
        t0 = time.monotonic()
        status, out = run_tool(['-install', '-m', 'tarn', '-f', '/root/new.inp'])
        tool.append(time.monotonic() - t0)
        if status != 0:
            sys.exit('install failed:\n' + out)
        config = sh(['slapcat', '-F', '/etc/opt/tarn/ldap/slapd.d', '-n', '0']).stdout
        data = sh(['slapcat', '-F', '/etc/opt/tarn/ldap/slapd.d', '-b', SUFFIX]).stdout
        a, s = floor(config, data)
        add.append(a)
        add_start.append(s)
        status, out = run_tool(['-uninstall', '-m', 'tarn', '-f', '/root/un.inp'],
                               answers=[(r'Proceed with removal of server\?', 'y')])
        if status != 0:
            sys.exit('uninstall failed:\n' + out)
    waits = sh('grep -c "^wait" /var/log/tarnsim/trace', ok=None).stdout.strip()
    m = statistics.median
    print('rounds %d, load %s' % (rounds, open('/proc/loadavg').read().split()[0]))
    print('new tree install (tarncfg -install -m tarn, waits recorded: %s)  %.3f s'
          % (waits, m(tool)))
    print('floor: slapadd of the same config and entries                 %.3f s  (ratio %.1f)'
          % (m(add), m(tool) / m(add)))
    print('floor and slapd started until it answers                      %.3f s  (ratio %.1f)'
          % (m(add_start), m(tool) / m(add_start)))
    print('the same run with the stand-in plug-in (the tool alone)       %.3f s' % m(standin))
    module = m(tool) - m(standin)
    print('the module\'s part (difference)                              %.3f s  (ratio %.1f'
          ' to the floor with slapd)' % (module, module / m(add_start)))


if __name__ == '__main__':
    main()
