#!/usr/bin/python3
"""The reference account and sync modules with a real slapd, nslcd and nscd
in the simulated host.

    pellamcases.py CASE BUILD

account: over a new tree, the account install refused on a missing
partition without Create Partition and done with it; the workstation
object, its 0600 secret, nsswitch.conf with ldap; a user and a group added
below the Partition Root resolved by getent (uid, home, members); the
uninstall: the object gone, getent no longer answers, nsswitch.conf and
nslcd.conf byte for byte (mode and owner too) as before; an existing
workstation object refused without OverWrite Flag and replaced with it;
the password in no process's arguments and no file."""
import os
import socket
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reflib import (BOUND, Failure, PASSWORD, check, dns, lay_out, ldapsearch,  # noqa: E402
                    new_tree_values, run_tool, sh, write_inp)
from refcases import Poller, files_holding  # noqa: E402

SUFFIX = 'dc=REFTREE'
PART = 'o=accounts,' + SUFFIX
CONTEXT = 'ou=ws,' + PART
RETRY = r'Retry the operation with new inputs\? \(y/n\):'
LDAPI = 'ldapi://%2Frun%2Ftarnldap%2Fldapi'
HOST_FILES = ('/etc/nsswitch.conf', '/etc/nslcd.conf')


def snapshot():
    """Each host file's bytes, mode and owner; None for a missing one."""
    shot = {}
    for path in HOST_FILES:
        try:
            st = os.lstat(path)
            with open(path, 'rb') as f:
                shot[path] = (f.read(), stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid)
        except FileNotFoundError:
            shot[path] = None
    return shot


def account_values(create='NO', overwrite='NO', server=''):
    return [('Admin Name and Context', 'CN=admin.O=corp'), ('Tree Name', 'REFTREE'),
            ('WorkStation Context', 'OU=ws.O=accounts'), ('Partition Root', 'O=accounts'),
            ('Create Partition', create), ('OverWrite Flag', overwrite),
            ('Preferred Server', server)]


def pellam(mode, values=None, answers=((RETRY, 'n'),)):
    path = '/root/pellam-%s.inp' % mode
    write_inp(path, values or [('Admin Name and Context', 'CN=admin.O=corp')])
    return run_tool(['-' + mode, '-m', 'pellam', '-f', path], answers=answers)


def getent(db, key):
    proc = sh(['getent', db, key], ok=None)
    return proc.stdout.strip() if proc.returncode == 0 else None


def poll_getent(db, key, want):
    """getent db key until it answers (want True) or stops answering, the
    cache told to forget its answer each time; the last answer. Bounded, as
    every wait of a case."""
    deadline = os_clock() + BOUND
    answer = getent(db, key)
    while (answer is not None) != want and os_clock() < deadline:
        sh(['nscd', '-i', db], ok=None)
        answer = getent(db, key)
    return answer


def os_clock():
    return os.times().elapsed


def add(ldif):
    sh(['ldapadd', '-Q', '-Y', 'EXTERNAL', '-H', LDAPI], input_text=ldif)


def workstation():
    return 'cn=%s,%s' % (socket.gethostname().split('.')[0], CONTEXT)


def case_account(build):
    listen = lay_out(build)
    marker = '/root/.before-runs'
    open(marker, 'w').close()
    poller = Poller()
    write_inp('/root/new.inp', new_tree_values())
    status, out = run_tool(['-install', '-m', 'tarn', '-f', '/root/new.inp'])
    check(status == 0, 'server install failed (%s):\n%s' % (status, out))
    sh(['/etc/rc.d/init.d/nscd', 'start'])
    before = snapshot()

    # a missing partition without Create Partition: refused, nothing made
    status, out = pellam('install', account_values(server=listen))
    check(status != 0 and 'The partition %s does not exist in the tree; set Create Partition '
          'to yes to create it.' % PART in out, 'no refusal of the missing partition (%s):\n%s'
          % (status, out))
    check(ldapsearch(PART, scope='base', ok=None).returncode == 32, 'the partition was made')
    check(snapshot() == before, 'a refused install changed the host files')

    status, out = pellam('install', account_values(create='YES', server=listen))
    check(status == 0, 'account install failed (%s):\n%s' % (status, out))
    ws = workstation()
    found = dns(ldapsearch(SUFFIX).stdout)
    check(PART in found and CONTEXT in found and ws in found,
          'partition, context or workstation object missing: %s' % found)
    secret = os.stat('/etc/opt/tarn/pellam/secret')
    check(stat.S_IMODE(secret.st_mode) == 0o600 and
          stat.S_IMODE(os.stat('/etc/nslcd.conf').st_mode) & 0o077 == 0,
          'the secret is readable by others')
    nss = open('/etc/nsswitch.conf').read()
    for db in ('passwd', 'group'):
        line = [x for x in nss.splitlines() if x.startswith(db + ':')]
        check(line and ' ldap' in line[0], 'nsswitch.conf has no ldap for %s: %s' % (db, line))
    check(sh(['tarncfg', '-q', 'pellam'], ok=None).returncode == 0, '-q pellam does not answer 0')
    check(sh(['/etc/rc.d/init.d/tarn_pellamcd', 'status'], ok=None).returncode == 0,
          'tarn_pellamcd does not run')

    add('dn: uid=alice,%s\nobjectClass: inetOrgPerson\nobjectClass: posixAccount\n'
        'uid: alice\ncn: Alice\nsn: A\nuidNumber: 5001\ngidNumber: 5001\n'
        'homeDirectory: /home/alice\nloginShell: /bin/sh\n\n'
        'dn: cn=tarnstaff,%s\nobjectClass: posixGroup\ncn: tarnstaff\ngidNumber: 5001\n'
        'memberUid: alice\n\n' % (PART, PART))
    line = poll_getent('passwd', 'alice', True)
    check(line and line.split(':')[2] == '5001' and line.split(':')[5] == '/home/alice',
          'getent passwd alice: %r' % line)
    group = poll_getent('group', 'tarnstaff', True)
    check(group and group.endswith(':5001:alice'), 'getent group tarnstaff: %r' % group)

    status, out = pellam('uninstall')
    check(status == 0, 'account uninstall failed (%s):\n%s' % (status, out))
    check(ws not in dns(ldapsearch(SUFFIX).stdout), 'the workstation object is left')
    check(poll_getent('passwd', 'alice', False) is None, 'alice still resolves after the uninstall')
    check(snapshot() == before, 'the host files differ from before the install')
    check(sh(['tarncfg', '-q', 'pellam'], ok=None).returncode == 1, '-q pellam does not answer 1')
    check(not os.path.exists('/etc/opt/tarn/pellam'), 'the module\'s folder is left')

    # an existing workstation object: refused without OverWrite Flag, replaced with it
    add('dn: %s\nobjectClass: device\ncn: %s\ndescription: stale\n\n'
        % (ws, ws.split(',')[0][3:]))
    status, out = pellam('install', account_values(server=listen))
    check(status != 0 and 'The workstation object %s exists already; set OverWrite Flag to yes '
          'to replace it.' % ws in out, 'no refusal of the existing object (%s):\n%s'
          % (status, out))
    check('description: stale' in ldapsearch(ws, scope='base', attrs=('description',)).stdout,
          'the refused install changed the object')
    check(snapshot() == before, 'a refused install changed the host files')
    status, out = pellam('install', account_values(overwrite='YES', server=listen))
    check(status == 0, 'install with OverWrite Flag failed (%s):\n%s' % (status, out))
    check('description: stale' not in ldapsearch(ws, scope='base', attrs=('description',)).stdout,
          'the object was not replaced')
    check(poll_getent('passwd', 'alice', True), 'alice does not resolve after the reinstall')
    status, out = pellam('uninstall')
    check(status == 0 and snapshot() == before, 'second uninstall (%s):\n%s' % (status, out))

    report = poller.finish()
    check(report.startswith('seen ') and ' holding 0' in report,
          'the password in a process\'s arguments: %s' % report)
    holding = files_holding(PASSWORD, marker)
    check(not holding, 'files holding the password: %s' % holding)


def main():
    case, build = sys.argv[1], sys.argv[2]
    try:
        globals()['case_' + case](build)
    except Failure as e:
        print('FAIL %s: %s' % (case, e))
        return 1
    print('ok %s' % case)
    return 0


if __name__ == '__main__':
    sys.exit(main())
