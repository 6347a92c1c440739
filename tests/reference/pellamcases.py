#!/usr/bin/python3
"""The reference account and sync modules with a real slapd, nslcd and nscd
in the simulated host.

    pellamcases.py CASE BUILD

account: over a new tree, the account install refused on a missing
partition without Create Partition and done with it; the workstation
object, its 0600 secret, nsswitch.conf with ldap; a user and a group added
below the Partition Root resolved by getent (uid, home, members); the
uninstall: the object gone, getent no longer answers, nsswitch.conf and
nslcd.conf byte for byte (mode and owner too) as before; tarnctl status
telling both states and the daemons; an existing
workstation object refused without OverWrite Flag and replaced with it;
the password in no process's arguments and no file. sync: the driver set
and its drivers with their options and the choice found by a search, -q
veldra answering from the tree, an existing set refused, the uninstall
removing them; the edition's SLP agent started by a run and stopped by the
removal of everything."""
import json
import os
import socket
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reflib import (BOUND, PASSWORD, check, dns, lay_out, ldapsearch, run_case,  # noqa: E402
                    new_tree_values, run_tool, sh, write_inp)
from refcases import Poller, files_holding  # noqa: E402

SUFFIX = 'dc=REFTREE'
PART = 'o=accounts,' + SUFFIX
CONTEXT = 'ou=ws,' + PART
RETRY = r'Retry the operation with new inputs\? \(y/n\):'
LDAPI = 'ldapi://%2Frun%2Ftarnldap%2Fldapi'
SLP_INIT = '/etc/rc.d/init.d/slpuasa'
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


def ctl_status():
    """tarnctl status --json: pellam's configured state and which services run."""
    status = json.loads(sh(['tarnctl', 'status', '--json'], ok=None).stdout)
    configured = [m['configured'] for m in status['modules'] if m['module'] == 'pellam'][0]
    return configured, {svc['name']: svc['running'] for svc in status['services']}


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
    # tarnctl reads the tool's state: the module configured, both daemons running
    configured, running = ctl_status()
    check(configured is True and running.get('tarn_pellamcd') is True and
          running.get('nscd') is True,
          'tarnctl status after the install: %s %s' % (configured, running))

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
    configured, running = ctl_status()
    check(configured is False and running.get('tarn_pellamcd') is False,
          'tarnctl status after the uninstall: %s %s' % (configured, running))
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


def veldra(mode, values, answers=((RETRY, 'n'),)):
    path = '/root/veldra-%s.inp' % mode
    write_inp(path, values)
    return run_tool(['-' + mode, '-m', 'veldra', '-f', path], answers=answers)


def case_sync(build):
    lay_out(build)
    write_inp('/root/new.inp', new_tree_values())
    status, out = run_tool(['-install', '-m', 'tarn', '-f', '/root/new.inp'])
    check(status == 0, 'server install failed (%s):\n%s' % (status, out))
    # the edition's SLP agent: started by the run, left running after it
    check("Starting the service 'slpuasa'... Done." in out and
          sh([SLP_INIT, 'status'], ok=None).returncode == 0, 'slpuasa was not started:\n' + out)
    check(sh(['tarncfg', '-q', 'veldra'], ok=None).returncode == 1, '-q veldra before the install')
    values = [('Admin Name and Context', 'CN=admin.O=corp'), ('Tree Name', 'REFTREE'),
              ('TARN Driver Object Name', 'T2T'), ('NSCP Driver Object Name', 'T2N'),
              ('TARN Driver Options', '2'), ('NSCP Driver Options', '3'),
              ('Driver Set Context', 'OU=sync.O=corp'), ('Driver Set name', 'Drivers'),
              ('Driver Choice', '1')]
    status, out = veldra('install', values)
    check(status == 0, 'sync install failed (%s):\n%s' % (status, out))
    sset = 'cn=Drivers,ou=sync,o=corp,' + SUFFIX
    found = ldapsearch(sset, filt='(objectClass=applicationProcess)',
                       attrs=('info', 'seeAlso')).stdout
    entries = {e.split('\n')[0][4:]: e for e in found.strip().split('\n\n')}
    t2t, t2n = 'cn=T2T,' + sset, 'cn=T2N,' + sset
    check(sorted(entries) == sorted([sset, t2t, t2n]), 'driver set and drivers: %s' % found)
    check('info: choice=1' in entries[sset] and 'seeAlso: ' + t2t in entries[sset] and
          'seeAlso: ' + t2n in entries[sset], 'the set: %s' % entries[sset])
    for dn, options, pub, sub in ((t2t, 2, 'TRUE', 'FALSE'), (t2n, 3, 'FALSE', 'TRUE')):
        check('info: options=%d' % options in entries[dn] and
              'info: publisher=' + pub in entries[dn] and
              'info: subscriber=' + sub in entries[dn], 'driver %s: %s' % (dn, entries[dn]))
    check(sh(['tarncfg', '-q', 'veldra'], ok=None).returncode == 0, '-q veldra after the install')
    # the probe asks the tree: the set deleted behind the module's back is not configured
    sh(['ldapdelete', '-Q', '-Y', 'EXTERNAL', '-H', LDAPI, t2t, t2n, sset])
    check(sh(['tarncfg', '-q', 'veldra'], ok=None).returncode == 1, '-q veldra without the set')
    status, out = veldra('uninstall', [('Admin Name and Context', 'CN=admin.O=corp')])
    check(status == 0, 'uninstall of a set already gone (%s):\n%s' % (status, out))

    # a set that exists in the tree already is refused, and left as it was
    add('dn: %s\nobjectClass: applicationProcess\ncn: Drivers\n\n' % sset)
    status, out = veldra('install', values)
    check(status != 0 and 'The driver set %s exists in the tree already.' % sset in out,
          'an existing set was not refused (%s):\n%s' % (status, out))
    sh(['ldapdelete', '-Q', '-Y', 'EXTERNAL', '-H', LDAPI, sset])
    status, out = veldra('install', [(k, '2' if k == 'Driver Choice' else v) for k, v in values])
    check(status == 0, 'sync install failed (%s):\n%s' % (status, out))
    check(dns(ldapsearch(sset).stdout) == [sset, t2t], 'choice 2 is not the TARN driver alone')
    status, out = veldra('uninstall', [('Admin Name and Context', 'CN=admin.O=corp')])
    check(status == 0, 'sync uninstall failed (%s):\n%s' % (status, out))
    check(ldapsearch(sset, ok=None).returncode == 32, 'the driver set is left')
    check(sh(['tarncfg', '-q', 'veldra'], ok=None).returncode == 1, '-q veldra after the uninstall')

    # the removal of everything stops the agent that this run started
    sh([SLP_INIT, 'stop'])
    write_inp('/root/un.inp', [('Admin Name and Context', 'CN=admin.O=corp')])
    status, out = run_tool(['-uninstall', '-m', 'tarn', '-f', '/root/un.inp'],
                           answers=[(r'Proceed with removal of server\?', 'y')])
    check(status == 0 and "Starting the service 'slpuasa'... Done." in out and
          "Stopping the service 'slpuasa'... Done." in out, 'server uninstall:\n' + out)
    check(sh([SLP_INIT, 'status'], ok=None).returncode == 3 and
          sh(['pgrep', '-f', '/usr/sbin/slpuasa'], ok=None).returncode == 1, 'slpuasa still runs')


if __name__ == '__main__':
    sys.exit(run_case(globals(), sys.argv))
