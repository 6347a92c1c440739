#!/usr/bin/python3
"""The reference server module with a real slapd in the simulated host.

    refcases.py CASE BUILD

new_tree: a new tree's install (the search finds the suffix, containers,
administrator and server object; the administrator binds with the password
and with no other; the store's three keys; tarncfg -q and tarnctl status),
the password looked for in every process's arguments during the runs and in
the host's files afterwards, an upgrade that keeps every entry, and the
uninstall of the last server: the question, no keeps the tree, yes removes
it. refusals: the pre-check without slapd and with the port taken; an
install whose server does not start gives a failed post check."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reflib import (PASSWORD, INIT, check, dns, lay_out, ldapsearch, run_case,  # noqa: E402
                    new_tree_values, run_tool, sh, write_inp)

SUFFIX = 'dc=REFTREE'
ADMIN = 'cn=admin,o=corp,dc=REFTREE'
REMOVAL = r'Proceed with removal of server\?'
RETRY = r'Retry the operation with new inputs\? \(y/n\):'


def store():
    out = sh(['tarnconf', 'list'], ok=None).stdout
    return dict(line.split('=', 1) for line in out.splitlines() if '=' in line)


def configured():
    return sh(['tarncfg', '-q', 'tarn'], ok=None).returncode


def ctl_configured():
    status = json.loads(sh(['tarnctl', 'status', '--json'], ok=None).stdout)
    return [m['configured'] for m in status['modules'] if m['module'] == 'tarn'][0]


def binds(url, dn, password):
    return ldapsearch(SUFFIX, scope='base', url=url, bind=dn, password=password,
                      ok=None).returncode == 0


class Poller:
    """Every process's arguments read over and over by a process of its own,
    outside the tool's process tree, for as long as the runs last."""

    def __init__(self):
        self.proc = subprocess.Popen(
            [sys.executable,
             os.path.join(os.path.dirname(os.path.abspath(__file__)), 'argscan.py')],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.proc.stdin.write(PASSWORD + '\n')
        self.proc.stdin.flush()
        check(self.proc.stdout.readline().strip() == 'scanning',
              'the argument poller did not start')

    def finish(self):
        self.proc.stdin.close()
        report = self.proc.stdout.read()
        self.proc.wait()
        return report


def files_holding(password, since):
    """Files of the host changed since the marker that hold the password:
    grep reads them (the database's sparse file quickly), the password on
    its standard input, not on its command line."""
    paths = []
    for top in ('/etc', '/var', '/run', '/root', '/tmp', '/usr'):
        out = sh(['find', top, '-xdev', '-type', 'f', '-newer', since], ok=None).stdout
        paths += [p for p in out.split('\n')
                  if p and not (p.startswith('/tmp/') and not p.startswith('/tmp/tarn'))]
    if not paths:
        return []
    out = sh(['grep', '-lsF', '-f', '/dev/stdin', '--'] + paths, input_text=password + '\n',
             ok=None).stdout
    return out.split()


def case_new_tree(build):
    listen = lay_out(build)
    url = 'ldap://%s/' % listen
    marker = '/root/.before-runs'
    open(marker, 'w').close()
    poller = Poller()
    write_inp('/root/new.inp', new_tree_values())
    status, out = run_tool(['-install', '-m', 'tarn', '-f', '/root/new.inp'])
    check(status == 0, 'install failed (%s):\n%s' % (status, out))

    found = dns(ldapsearch(SUFFIX).stdout)
    for dn in (SUFFIX, 'o=corp,' + SUFFIX, 'ou=servers,o=corp,' + SUFFIX, ADMIN):
        check(dn in found, '%s not in the tree: %s' % (dn, found))
    server = ldapsearch(SUFFIX, filt='(objectClass=ipHost)',
                        attrs=('ipHostNumber', 'labeledURI')).stdout
    check(dns(server) and dns(server)[0].endswith(',ou=servers,o=corp,' + SUFFIX) and
          'ipHostNumber: 127.0.0.1' in server and 'labeledURI: ' + url in server,
          'no server object with the address: %s' % server)
    check(binds(url, ADMIN, PASSWORD), 'the administrator does not bind with the password')
    check(not binds(url, ADMIN, PASSWORD + 'x'), 'the administrator binds with another password')
    keys = store()
    check(keys.get('ktl.base.tree-name') == 'REFTREE' and
          keys.get('ktl.tarn.server-context') == 'OU=servers.O=corp' and
          keys.get('ktl.tarn.dibdir') == '/var/tarn/dib', 'store keys: %s' % keys)
    check(configured() == 0, 'tarncfg -q tarn does not answer 0 after the install')
    check(ctl_configured() is True, 'tarnctl status does not show tarn configured')
    holding = files_holding(PASSWORD, marker)
    check(not holding, 'files holding the password after the install: %s' % holding)
    check(sh([INIT, 'status'], ok=None).returncode == 0, 'the init script does not see slapd')

    # an upgrade keeps every entry, the ones added since the install too
    people = ''.join('dn: cn=p%d,o=corp,%s\nobjectClass: person\ncn: p%d\nsn: P%d\n\n'
                     % (i, SUFFIX, i, i) for i in range(200))
    sh(['ldapadd', '-Q', '-Y', 'EXTERNAL', '-H', 'ldapi://%2Frun%2Ftarnldap%2Fldapi'],
       input_text=people)
    before = ldapsearch(SUFFIX, attrs=('*',)).stdout
    write_inp('/root/up.inp', [('Admin Name and Context', 'CN=admin.O=corp')])
    status, out = run_tool(['-upgrade', '-m', 'tarn', '-f', '/root/up.inp'])
    check(status == 0, 'upgrade failed (%s):\n%s' % (status, out))
    after = ldapsearch(SUFFIX, attrs=('*',)).stdout
    check(sorted(before.split('\n\n')) == sorted(after.split('\n\n')) and len(dns(after)) == 206,
          'the upgrade changed the entries (%d before, %d after)'
          % (len(dns(before)), len(dns(after))))

    # the last server: the question; no keeps the tree
    write_inp('/root/un.inp', [('Admin Name and Context', 'CN=admin.O=corp')])
    status, out = run_tool(['-uninstall', '-m', 'tarn', '-f', '/root/un.inp'],
                           answers=[(REMOVAL, 'n')])
    check('Proceed with removal of server?' in out, 'no question for the last server:\n' + out)
    check(status != 0 and configured() == 0 and binds(url, ADMIN, PASSWORD),
          'a no removed the server (%s):\n%s' % (status, out))
    # yes removes the tree with its server
    status, out = run_tool(['-uninstall', '-m', 'tarn', '-f', '/root/un.inp'],
                           answers=[(REMOVAL, 'y')])
    check(status == 0, 'uninstall failed (%s):\n%s' % (status, out))
    check(configured() == 1, 'tarncfg -q tarn does not answer 1 after the uninstall')
    check(ctl_configured() is False, 'tarnctl status still shows tarn configured')
    check(not os.path.exists('/etc/opt/tarn/ldap') and not os.path.exists('/var/tarn/dib/data.mdb'),
          'the instance or its database is left')
    check(ldapsearch(SUFFIX, url=url, ok=None).returncode == 255, 'the server still answers')
    keys = store()
    check('ktl.tarn.server-context' not in keys and 'ktl.tarn.dibdir' not in keys,
          'store keys left: %s' % keys)

    report = poller.finish()
    check(report.startswith('seen ') and ' holding 0' in report,
          'the password in a process\'s arguments: %s' % report)
    check(int(report.split()[1]) > 100, 'the poller saw too few processes: %s' % report)
    holding = files_holding(PASSWORD, marker)
    check(not holding, 'files holding the password: %s' % holding)


def case_refusals(build):
    listen = lay_out(build)
    port = int(listen.split(':')[1])
    write_inp('/root/new.inp', new_tree_values())
    import socket
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(('127.0.0.1', port))
        s.listen()
        status, out = run_tool(['-install', '-m', 'tarn', '-f', '/root/new.inp'])
    check(status != 0 and 'The port %d of 127.0.0.1 is taken' % port in out,
          'a taken port was not refused (%s):\n%s' % (status, out))
    check(configured() == 1 and not os.path.exists('/etc/opt/tarn/ldap'),
          'something was configured')
    os.rename('/usr/sbin/slapd', '/usr/sbin/slapd.away')
    try:
        status, out = run_tool(['-install', '-m', 'tarn', '-f', '/root/new.inp'])
    finally:
        os.rename('/usr/sbin/slapd.away', '/usr/sbin/slapd')
    check(status != 0 and '/usr/sbin/slapd is missing' in out,
          'a missing slapd was not refused (%s):\n%s' % (status, out))
    check(configured() == 1, 'something was configured')
    # a LISTEN= line that names no usable port is refused before anything is made
    with open('/etc/default/tarnldap', 'w') as f:
        f.write('LISTEN=127.0.0.1:0\n')
    try:
        status, out = run_tool(['-install', '-m', 'tarn', '-f', '/root/new.inp'])
    finally:
        with open('/etc/default/tarnldap', 'w') as f:
            f.write('LISTEN=%s\n' % listen)
    check(status != 0 and 'Unable to find an address for the directory server to listen on '
          '(set LISTEN= in /etc/default/tarnldap).' in out,
          'a LISTEN= line without a port was not refused (%s):\n%s' % (status, out))
    check(configured() == 1 and not os.path.exists('/etc/opt/tarn/ldap'),
          'something was configured')

    # an install that made the instance but cannot start it: -5, and the
    # tool's post check fails; the uninstall then starts it to learn that
    # it is the last server and removes it
    os.rename(INIT, INIT + '.real')
    with open(INIT, 'w') as f:
        f.write('#!/bin/sh\n[ "$1" != start ] || { echo no start >&2; exit 1; }\n'
                'exec %s.real "$@"\n' % INIT)
    os.chmod(INIT, 0o755)
    try:
        status, out = run_tool(['-install', '-m', 'tarn', '-f', '/root/new.inp'],
                               answers=[(RETRY, 'n')])
    finally:
        os.rename(INIT + '.real', INIT)
    check(status != 0 and 'Unable to start the directory server: no start' in out and
          'TARN post check failed' in out, 'no failed post check (%s):\n%s' % (status, out))
    check(configured() == 0, 'the made instance does not count as configured')
    write_inp('/root/un.inp', [('Admin Name and Context', 'CN=admin.O=corp')])
    status, out = run_tool(['-uninstall', '-m', 'tarn', '-f', '/root/un.inp'],
                           answers=[(REMOVAL, 'y')])
    check(status == 0 and configured() == 1, 'uninstall after the failed start (%s):\n%s'
          % (status, out))


if __name__ == '__main__':
    sys.exit(run_case(globals(), sys.argv))
