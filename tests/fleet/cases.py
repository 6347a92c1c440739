#!/usr/bin/python3
"""Plays of the tarn.directory.tarncfg module over SSH on a simulated fleet,
one case per ctest test; each runs on the controller of a fleet of its own
(sim/fleet --hosts 3 -- cases.py CASE SOURCE_DIR). The hosts are reached
with ssh as root; their traces tell what the plug-ins were asked to do.

    cases.py CASE SOURCE_DIR
"""

# The controller runs in the C locale, where Python reads and writes UTF-8;
# a play's outcome is a record with one question to ask it.
# pylint: disable=unspecified-encoding,too-few-public-methods

import configparser
import json
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
# pylint: disable-next=wrong-import-position
from expectations import expect, expect_true, failures  # noqa: E402
# pylint: disable-next=wrong-import-position
from filescan import files_holding  # noqa: E402

PASSWORD = "Fl33t'pw\"$X-9"
TRACE = '/var/log/tarnsim/trace'
OPERATIONS = ('tarn_install', 'pellam_sso_install', 'xq_install')
HOSTS = os.environ.get('FLEET_HOSTS', '').split()
RUN = os.environ.get('FLEET_RUN', '')
WORK = tempfile.mkdtemp(prefix='fleet.')

PARAMS = {
    'Admin Name and Context': 'CN=admin.O=corp',
    'Tree Name': 'FLEET_TREE',
    'Server Context': 'OU=servers.O=corp',
    'DB Files Dir': '/var/tarn/dib',
    'WorkStation Context': 'OU=hosts.O=corp',
    'Partition Root': 'O=corp',
    'Create Partition': False,
    'OverWrite Flag': False,
    'IP Address': '198.18.0.11',
}
PASSWORD_REF = "{{ lookup('ansible.builtin.env', 'TARN_PASSWORD') }}"
# The account module on every host, after the server and the tree on the
# first one: what the fleet example does, in small.
CONVERGE = [
    {'hosts': 'tarn_first', 'gather_facts': False, 'tasks': [
        {'name': 'server', 'tarn.directory.tarncfg': {
            'state': 'present', 'modules': ['tarn'], 'admin_password': PASSWORD_REF,
            'params': dict(PARAMS, **{'Create TARN Tree': True})}}]},
    # with become, as the example play has it (a login as root needs no sudo)
    {'hosts': 'tarn_directory', 'gather_facts': False, 'become': True, 'tasks': [
        {'name': 'account', 'tarn.directory.tarncfg': {
            'state': 'present', 'modules': ['pellam'], 'admin_password': PASSWORD_REF,
            'params': PARAMS}}]},
]


def shipped_ssh_settings():
    """The SSH settings that the collection ships in its example's
    ansible.cfg (pipelining, ControlPersist), as Ansible's variables: the
    fleet's own inventory stays the default one."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
    shipped = configparser.ConfigParser()
    shipped.read(os.path.join(source, 'ansible', 'examples', 'ansible.cfg'))
    return {'ANSIBLE_PIPELINING': shipped['ssh_connection']['pipelining'],
            'ANSIBLE_SSH_ARGS': shipped['ssh_connection']['ssh_args']}


ENV = dict(os.environ, **shipped_ssh_settings())
ENV.update(TARN_PASSWORD=PASSWORD,
           ANSIBLE_NOCOLOR='1',
           ANSIBLE_CALLBACKS_ENABLED='tree',
           ANSIBLE_FORKS=str(max(len(HOSTS), 1)),
           ANSIBLE_HOST_KEY_CHECKING='True',
           ANSIBLE_NO_TARGET_SYSLOG='1')


def ssh(host, command):
    run = subprocess.run(['ssh', host, command], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, stdin=subprocess.DEVNULL,
                         timeout=120, check=False)
    if run.returncode != 0:
        failures.append('ssh %s %r: status %d: %s' % (host, command, run.returncode, run.stderr))
    return run.stdout


def clear_traces():
    for host in HOSTS:
        ssh(host, ': >%s; touch /etc/tarnsim/scan-processes' % TRACE)


def traces():
    return {host: ssh(host, 'cat %s' % TRACE).splitlines() for host in HOSTS}


def operations(lines):
    return [line.split(' ')[0] + ' ' + line.split(' ')[1] for line in lines
            if line.split(' ')[0] in OPERATIONS]


class Play:
    """ansible-playbook's status, each host's counts from the recap and, from
    the tree callback, the result of the last task that ran on each host."""

    def __init__(self, rc, output, tree):
        self.rc, self.output = rc, output
        self.stats = {}
        recap = output.split('PLAY RECAP', 1)[-1]
        for line in recap.splitlines():
            words = line.split()
            if len(words) > 2 and words[1] == ':':
                self.stats[words[0]] = {k: int(v) for k, v in
                                        (w.split('=') for w in words[2:] if '=' in w)}
        self.results = {}
        for host in os.listdir(tree) if os.path.isdir(tree) else []:
            with open(os.path.join(tree, host)) as f:
                self.results[host] = json.load(f)

    def result(self, host):
        return self.results.get(host, {})


def play(name, book, args=(), inventory=None, env=None):
    path = os.path.join(WORK, name + '.json')
    tree = os.path.join(WORK, name + '.tree')
    with open(path, 'w') as f:
        json.dump(book, f)
    cmd = ['ansible-playbook', path] + list(args)
    if inventory:
        cmd += ['-i', '/etc/ansible/hosts', '-i', inventory]
    env = dict(ENV, ANSIBLE_CALLBACK_TREE_DIR=tree, **(env or {}))
    run = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, stdin=subprocess.DEVNULL, timeout=600, check=False)
    expect_true('%s: the password is not in the output' % name, PASSWORD not in run.stdout)
    with open(os.path.join(WORK, name + '.log'), 'w') as f:
        f.write(run.stdout)
    return Play(run.returncode, run.stdout, tree)


def expect_no_password_in_files():
    """No file that a host or the controller wrote holds the password: the
    upper layers of every simulated host of the fleet, and the controller's
    own /tmp (the folders bound into it are not the fleet's)."""
    for path in files_holding([RUN, '/tmp'], PASSWORD.encode(), prune_mounts=True):
        expect_true('the password is not in %s' % path, False)


def expect_scans_clean(all_traces):
    for host, lines in all_traces.items():
        # "scan-processes ENTRY SEEN HOLDING"
        scans = [line.split(' ') for line in lines if line.startswith('scan-processes ')]
        expect_true('%s: the plug-in scanned the processes' % host, scans)
        for words in scans:
            expect('%s: processes showing the password to %s' % (host, words[1]), words[3:], ['0'])


# ---- cases ----

def case_converge():
    """The fleet converges: the server on the first host, the account
    module on all; the rerun runs nothing anywhere."""
    clear_traces()
    p = play('converge', CONVERGE, args=('-vvv',))
    expect('converge: status', p.rc, 0)
    first = traces()
    expect('converge: the first host\'s operations', operations(first[HOSTS[0]]),
           ['tarn_install 1', 'pellam_sso_install 1'])
    for host in HOSTS[1:]:
        expect('converge: %s\'s operations' % host, operations(first[host]),
               ['pellam_sso_install 1'])
        expect('converge: %s changed' % host, p.result(host).get('changed'), True)
    expect_scans_clean(first)

    # pipelined: the module reached each host on ssh's standard input, and
    # no copy of it (or of its arguments) was put there
    expect_true('converge: the module ran on the hosts over ssh, pipelined',
                'SSH: EXEC ssh' in p.output and 'AnsiballZ_tarncfg.py' not in p.output and
                ' PUT ' not in p.output and 'ControlPersist=60s' in p.output)

    clear_traces()
    again = play('rerun', CONVERGE)
    expect('rerun: status', again.rc, 0)
    for host in HOSTS:
        expect('rerun: %s changed nothing' % host, again.stats.get(host, {}).get('changed'), 0)
    for host, lines in traces().items():
        expect('rerun: no operation on %s' % host, operations(lines), [])
    expect_no_password_in_files()


def case_check():
    """Check mode says what would change on each host and runs nothing."""
    clear_traces()
    p = play('check', CONVERGE, ['--check'])
    expect('check: status', p.rc, 0)
    expect('check: both tasks would change the first host',
           p.stats.get(HOSTS[0], {}).get('changed'), 2)
    for host in HOSTS:
        expect('check: %s would change' % host, p.result(host).get('changed'), True)
    for host, lines in traces().items():
        expect('check: no operation on %s' % host, operations(lines), [])


def case_failures():
    """A host whose plug-in fails, one whose package is missing and one that
    cannot be reached fail each with their own message; the first host
    converges all the same."""
    broken, bare = HOSTS[1], HOSTS[2]
    clear_traces()
    ssh(broken, 'echo 1 >/etc/tarnsim/results/pellam_sso_install; '
                'for i in 1 2 3 4 5; do echo 1; done >>/etc/tarnsim/results/pellam_sso_install')
    ssh(bare, "sed -i '/^TARNpellam$/d' /etc/tarnsim/packages")
    extra = os.path.join(WORK, 'extra.ini')
    with open(extra, 'w') as f:
        f.write('[tarn_directory]\ntarn99 ansible_host=198.18.0.250\n')
    book = [CONVERGE[1]]
    p = play('failures', book, ['-e', 'ansible_ssh_timeout=5'], inventory=extra)
    expect('failures: status', p.rc, 4)
    expect('failures: the first host converged',
           p.result(HOSTS[0]).get('changed'), True)
    # the results that the callbacks get carry no "failed" key: the recap
    # counts the failures
    for host, why, text in (
            (broken, 'the plug-in\'s failure', "Failed in Install of module: 'pellam'"),
            (bare, 'the missing package', 'its package is not installed')):
        expect('failures: %s fails its host' % why, p.stats.get(host, {}).get('failed'), 1)
        expect_true('failures: %s is named' % why, text in (p.result(host).get('msg') or ''),
                    p.result(host).get('msg'))
    expect('failures: the stats of the unreachable host',
           p.stats.get('tarn99', {}).get('unreachable'), 1)
    all_traces = traces()
    expect('failures: the first host\'s operations', operations(all_traces[HOSTS[0]]),
           ['pellam_sso_install 1'])
    expect('failures: no operation where the package is missing',
           operations(all_traces[bare]), [])


def case_absent():
    """After the fleet converged, the account module goes from one host only."""
    play('converge', CONVERGE)
    clear_traces()
    target = HOSTS[1]
    p = play('absent', [{'hosts': target, 'gather_facts': False, 'tasks': [
        {'name': 'remove', 'tarn.directory.tarncfg': {
            'state': 'absent', 'modules': ['pellam'], 'admin_password': PASSWORD_REF,
            'params': PARAMS}}]}])
    expect('absent: status', p.rc, 0)
    expect('absent: changed', p.result(target).get('changed'), True)
    for host, lines in traces().items():
        want = ['pellam_sso_install 2'] if host == target else []
        expect('absent: operations on %s' % host, operations(lines), want)


def account_play(params, **options):
    return [{'hosts': 'tarn_directory', 'gather_facts': False, 'tasks': [
        {'name': 'account', 'tarn.directory.tarncfg': dict(
            {'state': 'present', 'modules': ['pellam'], 'admin_password': PASSWORD_REF,
             'params': params}, **options)}]}]


MOVED = dict(PARAMS, **{'Partition Root': 'OU=east.O=corp'})
DRIFT_MSG = ("the host holds other values than the task asks for (reconfigure: true sets the "
             "modules up again with them): 'Partition Root': wanted 'OU=east.O=corp', "
             "current 'O=corp'")


def case_drift():
    """A value that the hosts hold otherwise fails every host, in check
    mode as well, until reconfigure sets the account module up again on
    each; the rerun then changes nothing."""
    play('converge', CONVERGE)
    for name, args in (('drift', []), ('drift-check', ['--check'])):
        clear_traces()
        p = play(name, account_play(MOVED), args)
        expect('%s: status' % name, p.rc, 2)
        for host in HOSTS:
            expect('%s: %s fails' % (name, host), p.stats.get(host, {}).get('failed'), 1)
            expect('%s: %s names the value' % (name, host), p.result(host).get('msg'), DRIFT_MSG)
        for host, lines in traces().items():
            expect('%s: no operation on %s' % (name, host), operations(lines), [])

    clear_traces()
    p = play('reconfigure', account_play(MOVED, reconfigure=True))
    expect('reconfigure: status', p.rc, 0)
    for host, lines in traces().items():
        expect('reconfigure: %s set up again' % host, operations(lines),
               ['pellam_sso_install 2', 'pellam_sso_install 1'])
        expect('reconfigure: %s holds the value' % host,
               ssh(host, 'tarnconf get ktl.pellam.base-name'), 'OU=east.O=corp\n')
        expect('reconfigure: %s msg' % host, p.result(host).get('msg'), 'reconfigured pellam')

    clear_traces()
    again = play('reconfigure-again', account_play(MOVED, reconfigure=True))
    expect('reconfigure-again: status', again.rc, 0)
    for host, lines in traces().items():
        expect('reconfigure-again: %s changed nothing' % host,
               again.stats.get(host, {}).get('changed'), 0)
        expect('reconfigure-again: no operation on %s' % host, operations(lines), [])
    expect_no_password_in_files()


def case_diff():
    """Diff mode shows each host's module state and compared values, before
    and after, in check mode and in the run."""
    play('converge', CONVERGE)

    def want(host):
        # the tree's name is stored where the server is
        held = dict({'Tree Name': 'FLEET_TREE'} if host == HOSTS[0] else {},
                    **{'Partition Root': 'O=corp'})
        return {'before': {'modules': {'pellam': 'configured'}, 'values': held},
                'after': {'modules': {'pellam': 'configured'},
                          'values': dict(held, **{'Partition Root': 'OU=east.O=corp'})}}
    # the tree callback keeps a result's diff at -vvv only
    for name, args in (('diff-check', ['--check', '--diff', '-vvv']), ('diff', ['--diff', '-vvv'])):
        clear_traces()
        p = play(name, account_play(MOVED, reconfigure=True), args)
        expect('%s: status' % name, p.rc, 0)
        for host in HOSTS:
            expect('%s: %s diff' % (name, host), p.result(host).get('diff'), want(host))
        # the callback shows each host's diff: the value's line, taken out and put in
        expect('%s: the diff shown' % name, [
            p.output.count('-        "Partition Root": "O=corp"'),
            p.output.count('+        "Partition Root": "OU=east.O=corp"')],
            [len(HOSTS), len(HOSTS)])
        ran = sum(len(operations(lines)) for lines in traces().values())
        expect('%s: operations' % name, ran, 0 if '--check' in args else 2 * len(HOSTS))


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith('case_')}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in CASES:
        sys.stderr.write(__doc__ + 'cases: %s\n' % ' '.join(sorted(CASES)))
        return 2
    if len(HOSTS) < 3:
        sys.stderr.write('cases.py runs on the controller of a fleet of 3 hosts or more\n')
        return 2
    CASES[sys.argv[1]]()
    for failure in failures:
        print('FAILED ' + failure)
    if failures:
        for name in sorted(os.listdir(WORK)):
            if name.endswith('.log'):
                with open(os.path.join(WORK, name)) as f:
                    print('---- %s\n%s' % (name, f.read()))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
