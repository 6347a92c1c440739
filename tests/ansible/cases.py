#!/usr/bin/python3
"""Plays of the tarn.directory.tarncfg module inside the simulated host, one
case per ctest test (run.py starts each in a fresh sandbox). Every play runs
with -vvv on the local connection; its output, its result and every file in
/tmp are searched for the administrator's password."""

# The sandbox runs in the C locale, where Python reads and writes UTF-8; the
# plays and the poller outlive the functions that start them. Every case
# lives in this one file, which run.py starts by name.
# pylint: disable=unspecified-encoding,consider-using-with,too-many-lines

import fcntl
import ast
import configparser
import errno
import hashlib
import json
import os
import selectors
import shutil
import subprocess
import signal
import socket
import sys
import termios
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
# pylint: disable-next=wrong-import-position
from expectations import expect, expect_true, failures  # noqa: E402
# pylint: disable-next=wrong-import-position
from filescan import files_holding  # noqa: E402

PASSWORD = "Zq7$HOME-'pw\"9~"
WORK = '/tmp/work'
SECRET = WORK + '/secret.json'
TRACE = '/var/log/tarnsim/trace'
SCENARIO = '/etc/tarnsim'
COLLECTIONS = '/usr/share/ansible/collections'
COLLECTION = COLLECTIONS + '/ansible_collections/tarn/directory'
LOCK_DIR = '/run/tarncfg'
LOCK_FILE = LOCK_DIR + '/lock'
MODULES = ('tarn', 'pellam', 'veldra')
OPERATIONS = ('tarn_install', 'pellam_sso_install', 'xq_install')
QUERY_TRACE = ('rpm -q ', 'tarn_isInstalled', 'xq_isInstalled')
DIGEST = 'pw:' + hashlib.sha256(PASSWORD.encode()).hexdigest()[:12]

CONFIGURED = 'configured'
NOT_CONFIGURED = 'not configured'
ALL_CONFIGURED = {m: CONFIGURED for m in MODULES}
NONE_CONFIGURED = {m: NOT_CONFIGURED for m in MODULES}

PARAMS = {
    'Admin Name and Context': 'CN=admin.O=corp',
    'Tree Name': 'DEMO_TREE',
    'Create TARN Tree': True,
    'Server Context': 'OU=servers.O=corp',
    'DB Files Dir': '/var/tarn/dib',
    'WorkStation Context': 'OU=hosts.O=corp',
    'Partition Root': 'O=corp',
    'Create Partition': False,
    'OverWrite Flag': False,
    'TARN Driver Object Name': 'TARNDriver',
    'NSCP Driver Object Name': 'NSCPDriver',
    'TARN Driver Options': 1,
    'NSCP Driver Options': 1,
    'Driver Set Context': 'OU=drivers.O=corp',
    'Driver Set name': 'DriverSet',
    'Driver Choice': 1,
}
PASSWORD_REF = '{{ tarn_password }}'
PRESENT = {'state': 'present', 'admin_password': PASSWORD_REF, 'params': PARAMS}
ABSENT = {'state': 'absent', 'admin_password': PASSWORD_REF, 'params': PARAMS}
REMOVE_ALL = dict(ABSENT, confirm_server_removal=True)

ENV = dict(os.environ,
           ANSIBLE_COLLECTIONS_PATH=COLLECTIONS,
           ANSIBLE_CALLBACKS_ENABLED='tree',
           ANSIBLE_NOCOLOR='1',
           ANSIBLE_PYTHON_INTERPRETER='/usr/bin/python3',
           ANSIBLE_LOCALHOST_WARNING='0',
           ANSIBLE_INVENTORY_UNPARSED_WARNING='0',
           # the sandbox's /dev and the journal socket are the real host's
           ANSIBLE_NO_TARGET_SYSLOG='1')

# Ansible removes the task's folder, and the module's private folder in it,
# after every task; with the task's files kept, a private folder that is
# gone was removed by the module itself (expect_private_folder_gone).
KEEP_FILES = {'ANSIBLE_KEEP_REMOTE_FILES': '1'}

plays = []


class Play:
    """One play's outcome: ansible-playbook's status, the task's result,
    the trace lines, the output and what reached the play's terminal."""

    def __init__(self, name, rc, result, trace, output, terminal):
        self.name, self.rc, self.result = name, rc, result
        self.trace, self.output, self.terminal = trace, output, terminal

    def __getitem__(self, key):
        return self.result.get(key)

    def operations(self):
        """The plug-in operations called: (entry, mode) and, for the server,
        the force flag."""
        ops = []
        for line in self.trace:
            words = line.split(' ')
            if words[0] == 'tarn_install':
                ops.append((words[0], words[1], words[-1]))
            elif words[0] in OPERATIONS:
                ops.append((words[0], words[1]))
        return ops

    def beyond_queries(self):
        """The trace lines that no tarncfg -q makes: a query asks the
        packages and the module's probe, and does nothing else."""
        return [line for line in self.trace if not line.startswith(QUERY_TRACE)]


def on_terminal(cmd, env):
    """Starts cmd with a pseudo-terminal of its own as its controlling
    terminal and standard input, like a play started from an administrator's
    shell or a module run through ssh -tt. Returns the process, its output
    pipe and the terminal's master side, for read_terminal."""
    master, slave = os.openpty()
    try:
        # the case has no thread of its own: preexec_fn is safe here
        run = subprocess.Popen(  # pylint: disable=subprocess-popen-preexec-fn
            cmd, env=env, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    finally:
        os.close(slave)
    return run, master


def read_terminal(run, master):
    """Reads the output and the terminal together until both have ended
    (the terminal ends when the last process holding it has closed it), in
    this thread alone. Returns the output and what reached the terminal; a
    password prompt there is answered, so that a wrong turn shows as a
    failure rather than a hang."""
    output, shown = [], []
    answered = 0
    selector = selectors.DefaultSelector()
    selector.register(run.stdout, selectors.EVENT_READ, output)
    selector.register(master, selectors.EVENT_READ, shown)
    while selector.get_map():
        for key, _ in selector.select():
            try:
                chunk = os.read(key.fd, 65536)
            except OSError:  # EIO: the terminal's last user has gone
                chunk = b''
            if not chunk:
                selector.unregister(key.fileobj)
                continue
            key.data.append(chunk)
            while key.data is shown and answered < b''.join(shown).lower().count(b'password'):
                os.write(master, b'typed\n')
                answered += 1
    selector.close()
    os.close(master)
    run.wait()
    return b''.join(output).decode(errors='replace'), b''.join(shown).decode(errors='replace')


def start_play(name, args, check=False, terminal=False, env=None, task_env=None, diff=False,
               user=None):
    """Starts one play of one task; finish_play waits for its outcome. Each
    play has a tree folder of its own, so that two can run at once."""
    for folder in ('plays', 'logs'):
        os.makedirs(WORK + '/' + folder, exist_ok=True)
    tree = WORK + '/tree/' + name
    shutil.rmtree(tree, ignore_errors=True)
    if not os.path.exists(SECRET):
        with open(SECRET, 'w') as f:
            json.dump({'tarn_password': PASSWORD}, f)
    book = WORK + '/plays/%s.json' % name
    task = {'name': name, 'tarn.directory.tarncfg': args}
    if task_env is not None:
        task['environment'] = task_env
    with open(book, 'w') as f:
        json.dump([{'hosts': 'localhost', 'gather_facts': False, 'tasks': [task],
                    'become': user is not None}], f)
    cmd = ['ansible-playbook', '-vvv', '-c', 'local', '-i', 'localhost,', '-e', '@' + SECRET, book]
    if user is not None:
        # a user who is not root, who becomes root through sudo
        cmd = ['setpriv', '--reuid=%d' % user, '--regid=%d' % user, '--clear-groups'] + cmd
    if check:
        cmd.append('--check')
    if diff:
        cmd.append('--diff')
    env = dict(ENV, ANSIBLE_CALLBACK_TREE_DIR=tree, **(env or {}))
    if terminal:
        run, master = on_terminal(cmd, env)
    else:
        run = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL)
        master = None
    return (name, run, master, tree)


def finish_play(started):
    name, run, master, tree = started
    if master is not None:
        output, shown = read_terminal(run, master)
    else:
        output, shown = run.communicate()[0].decode(errors='replace'), ''
    with open(WORK + '/logs/%s.log' % name, 'w') as f:
        f.write(output)
    try:
        with open(tree + '/localhost') as f:
            result = json.load(f)
    except (OSError, ValueError):
        result = {}
        failures.append('%s: no task result (status %d)' % (name, run.returncode))
    with open(TRACE) as f:
        trace = f.read().splitlines()
    for text, where in ((output, 'output at -vvv'), (json.dumps(result), 'result')):
        expect_true('%s: the password is not in the %s' % (name, where), PASSWORD not in text)
    played = Play(name, run.returncode, result, trace, output, shown)
    plays.append(played)
    return played


def play(name, args, **how):
    open(TRACE, 'w').close()
    return finish_play(start_play(name, args, **how))


def expect_ok(p, changed):
    expect('%s: ansible-playbook status' % p.name, p.rc, 0)
    expect('%s: changed' % p.name, p['changed'], changed)


def expect_failed(p, msg_part):
    # 2: a task failed (the results that the callbacks get carry no
    # "failed" key)
    expect('%s: ansible-playbook status' % p.name, p.rc, 2)
    expect_true('%s: msg names %r' % (p.name, msg_part), msg_part in (p['msg'] or ''), p['msg'])


def expect_private_folder_gone(p):
    """For a play with KEEP_FILES: the folder of the parameter file that the
    module handed over is gone; then the task's folder that Ansible kept
    goes too, with Ansible's own copy of the task's arguments."""
    folder = os.path.dirname(p['cmd'][-1])
    expect_true('%s: the private folder is gone' % p.name, not os.path.exists(folder), folder)
    task = os.path.dirname(folder)
    expect_true('%s: Ansible kept the task\'s folder' % p.name, os.path.isdir(task), task)
    shutil.rmtree(task, ignore_errors=True)


def expect_nothing_ran(p):
    expect('%s: nothing but the queries ran' % p.name, p.beyond_queries(), [])


def expect_password_digest(p):
    for line in p.trace:
        if line.split(' ')[0] in OPERATIONS:
            expect_true('%s: the operation got the password' % p.name, DIGEST in line, line)


def states():
    """The configured state of each module, as tarncfg -q tells it."""
    result = {}
    for name in MODULES:
        rc = subprocess.call(['tarncfg', '-q', name], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        result[name] = CONFIGURED if rc == 0 else NOT_CONFIGURED
    return result


def scenario(path, text):
    with open(os.path.join(SCENARIO, path), 'w') as f:
        f.write(text)


def expect_no_password_in_tmp():
    """Every file in the sandbox's own /tmp but the plays' secret; the
    folders bound into it are not the case's, and are left out."""
    for path in files_holding(['/tmp'], PASSWORD.encode(), prune_mounts=True):
        expect_true('the password is not in %s' % path, path == SECRET)


# Scans /proc/*/cmdline over and over until told to stop, from a process of
# its own outside the play; at each package query of the tool (the stand-in
# rpm is wrapped to wait for it) it answers once a whole scan has run since.
POLLER = r'''
import json, os, sys
work = sys.argv[1]
with open(work + '/secret.json') as f:
    needle = json.load(f)['tarn_password'].encode()
stats = {'scans': 0, 'acks': 0, 'tool': 0, 'caught': []}
while not os.path.exists(work + '/poll-stop'):
    pending = os.listdir(work + '/requests')
    for pid in os.listdir('/proc'):
        try:
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                args = f.read()
        except OSError:
            continue
        if needle in args:
            stats['caught'].append(args.replace(b'\0', b' ').decode(errors='replace'))
        if b'tarncfg\0-install' in args:
            stats['tool'] += 1
    stats['scans'] += 1
    for name in pending:
        with open(work + '/acks/' + name, 'w') as f:
            f.write('scanned\n')
        os.unlink(work + '/requests/' + name)
        stats['acks'] += 1
with open(work + '/poll-result', 'w') as f:
    json.dump(stats, f)
'''

RPM_WAITS_FOR_POLLER = '''#!/bin/sh
mkfifo %(work)s/acks/$$ && : >%(work)s/requests/$$ && read -r _ <%(work)s/acks/$$
rm -f %(work)s/acks/$$
exec /usr/bin/rpm.real "$@"
'''


def start_poller():
    for folder in ('requests', 'acks'):
        os.makedirs(WORK + '/' + folder, exist_ok=True)
    if not os.path.exists(SECRET):
        with open(SECRET, 'w') as f:
            json.dump({'tarn_password': PASSWORD}, f)
    with open(WORK + '/poller.py', 'w') as f:
        f.write(POLLER)
    poller = subprocess.Popen([sys.executable, WORK + '/poller.py', WORK])
    os.rename('/usr/bin/rpm', '/usr/bin/rpm.real')
    with open('/usr/bin/rpm', 'w') as f:
        f.write(RPM_WAITS_FOR_POLLER % {'work': WORK})
    os.chmod('/usr/bin/rpm', 0o755)
    return poller


def stop_poller(poller):
    os.replace('/usr/bin/rpm.real', '/usr/bin/rpm')
    open(WORK + '/poll-stop', 'w').close()
    poller.wait()
    os.unlink(WORK + '/poll-stop')
    with open(WORK + '/poll-result') as f:
        return json.load(f)


def show_play(p):
    """What a failed play leaves for its reader: the tool's streams, what
    reached the terminal, the trace and the end of the play's output."""
    print('---- %s: status %d, msg %r' % (p.name, p.rc, p['msg']))
    for key in ('cmd', 'rc', 'stdout_lines', 'stderr_lines'):
        print('  %s: %r' % (key, p[key]))
    print('  terminal: %r' % p.terminal)
    print('  trace:\n    ' + '\n    '.join(p.trace))
    print('  output (end):\n' + p.output[-3000:])


# ---- cases ----

def case_lifecycle():
    """A fresh host configured, left alone, checked and emptied again."""
    p = play('present-check', PRESENT, check=True)
    expect_ok(p, True)
    expect('present-check: before', p['before'], NONE_CONFIGURED)
    expect('present-check: after', p['after'], ALL_CONFIGURED)
    expect_nothing_ran(p)
    expect('present-check: states', states(), NONE_CONFIGURED)

    # the process listing, polled from outside the play for the whole run
    poller = start_poller()
    p = play('present', PRESENT, env=KEEP_FILES)
    listing = stop_poller(poller)
    expect('present: the password is not in the process listing', listing['caught'], [])
    expect_true('present: the listing was polled while tarncfg ran, and at its package '
                'queries', listing['tool'] > 0 and listing['acks'] > 0, repr(listing))
    expect_true('present: no password on the command line', '-k' not in p['cmd'], repr(p['cmd']))
    expect('present: the password was asked twice for the new tree',
           [line for line in p['stderr_lines'] if 'password for' in line],
           ['Enter the password for CN=admin.O=corp:',
            'Re-enter the password for CN=admin.O=corp:'])
    expect_ok(p, True)
    expect('present: before', p['before'], NONE_CONFIGURED)
    expect('present: after', p['after'], ALL_CONFIGURED)
    expect('present: operations', p.operations(),
           [('tarn_install', '1', '0'), ('pellam_sso_install', '1'), ('xq_install', '1')])
    expect_password_digest(p)
    expect('present: states', states(), ALL_CONFIGURED)
    expect('present: rc', p['rc'], 0)
    expect('present: msg', p['msg'], 'installed tarn, pellam, veldra')
    expect('present: command', p['cmd'][1:8],
           ['-install', '-m', 'tarn', '-m', 'pellam', '-m', 'veldra'])
    expect_private_folder_gone(p)
    with open('/etc/tarncfg.inp') as f:
        expect_true('present: tarncfg kept the parameters', 'Tree Name:DEMO_TREE\n' in f.read())

    p = play('present-again', PRESENT)
    expect_ok(p, False)
    expect('present-again: before', p['before'], ALL_CONFIGURED)
    expect('present-again: after', p['after'], ALL_CONFIGURED)
    expect_nothing_ran(p)
    expect('present-again: command', p['cmd'], [])

    p = play('absent-unconfirmed', ABSENT)
    expect_failed(p, 'confirm_server_removal')
    expect_nothing_ran(p)
    expect('absent-unconfirmed: states', states(), ALL_CONFIGURED)

    p = play('absent-check', REMOVE_ALL, check=True)
    expect_ok(p, True)
    expect('absent-check: after', p['after'], NONE_CONFIGURED)
    expect_nothing_ran(p)
    expect('absent-check: states', states(), ALL_CONFIGURED)

    p = play('absent', REMOVE_ALL)
    expect_ok(p, True)
    expect('absent: before', p['before'], ALL_CONFIGURED)
    expect('absent: after', p['after'], NONE_CONFIGURED)
    expect('absent: operations', p.operations(),
           [('xq_install', '2'), ('pellam_sso_install', '2'), ('tarn_install', '2', '0')])
    expect_password_digest(p)
    expect_true('absent: the removal question was answered',
                any('Proceed with removal of server?' in line for line in p['stdout_lines']),
                repr(p['stdout_lines']))
    expect('absent: states', states(), NONE_CONFIGURED)

    p = play('absent-again', REMOVE_ALL)
    expect_ok(p, False)
    expect_nothing_ran(p)


def case_partial():
    """Only the modules whose state differs are named; the parameter file
    is private, holds what the operation asks for, and goes away."""
    # A wrapper records how the module hands the parameter file over.
    os.rename('/usr/sbin/tarncfg', '/usr/sbin/tarncfg.real')
    with open('/usr/sbin/tarncfg', 'w') as f:
        f.write('#!/bin/sh\nprev=\nfor a; do\n'
                '  [ "$prev" = -f ] && stat -c "%%a %%U %%n" "$a" "${a%%/*}" >>%s/handed\n'
                '  prev=$a\ndone\n'
                'TARNSIM_FAKE_WAITS=1 exec /usr/sbin/tarncfg.real "$@"\n' % WORK)
    os.chmod('/usr/sbin/tarncfg', 0o755)

    # a new tree asked for in lower case: the tool upper-cases it and asks
    # for the password again, which the module answers
    p = play('server-only', dict(PRESENT, modules=['tarn'],
                                 params=dict(PARAMS, **{'Create TARN Tree': 'yes'})),
             env=KEEP_FILES)
    expect_ok(p, True)
    expect('server-only: before', p['before'], {'tarn': NOT_CONFIGURED})
    expect('server-only: operations', p.operations(), [('tarn_install', '1', '0')])
    with open(WORK + '/handed') as f:
        handed = f.read().split('\n')
    path = p['cmd'][-1]
    expect('server-only: the parameter file is private', handed[:2],
           ['600 root %s' % path, '700 root %s' % os.path.dirname(path)])
    expect_private_folder_gone(p)

    # -install of a configured server fails and a configured pellam or
    # veldra is configured again: the configured server is not named. The
    # parameters come from the administrator's own file this time.
    own = '/root/own params.inp'
    content = ''.join('%s:%s\n' % (k, 'NO' if v is False else v) for k, v in PARAMS.items()
                      if k not in ('Tree Name', 'Create TARN Tree'))
    with open(own, 'w') as f:
        f.write(content)
    p = play('the-rest', dict(state='present', admin_password=PASSWORD_REF, params_file=own))
    expect_ok(p, True)
    expect('the-rest: the file handed over', p['cmd'][-2:], ['-f', own])
    with open(own) as f:
        expect('the-rest: the file is left as it was', f.read(), content)
    expect('the-rest: before', p['before'],
           {'tarn': CONFIGURED, 'pellam': NOT_CONFIGURED, 'veldra': NOT_CONFIGURED})
    expect('the-rest: command', p['cmd'][1:6], ['-install', '-m', 'pellam', '-m', 'veldra'])
    expect('the-rest: operations', p.operations(),
           [('pellam_sso_install', '1'), ('xq_install', '1')])

    p = play('account-removed', dict(ABSENT, modules=['pellam']))
    expect_ok(p, True)
    expect('account-removed: operations', p.operations(), [('pellam_sso_install', '2')])
    expect('account-removed: states', states(),
           {'tarn': CONFIGURED, 'pellam': NOT_CONFIGURED, 'veldra': CONFIGURED})
    # the copy that tarncfg keeps shows what the module wrote for the uninstall
    with open('/etc/tarncfg.inp') as f:
        values = [line for line in f.read().splitlines() if not line.startswith('#')]
    expect('account-removed: uninstall parameters', values,
           ['Admin Name and Context:CN=admin.O=corp'])

    p = play('server-and-sync-removed', dict(REMOVE_ALL, modules=['veldra', 'tarn']))
    expect_ok(p, True)
    expect('server-and-sync-removed: operations', p.operations(),
           [('xq_install', '2'), ('tarn_install', '2', '0')])

    p = play('sync-without-server', dict(PRESENT, modules=['veldra']))
    expect_failed(p, 'put tarn in modules')
    expect_nothing_ran(p)
    expect('sync-without-server: states', states(), NONE_CONFIGURED)


def case_plugin_failure():
    """A plug-in's failure fails the task with the tool's message and status;
    the server plug-in's own removal question is answered."""
    scenario('results/pellam_sso_install', '-1\n')
    # results of the calls in turn, counted over the whole case: the server
    # is installed, then asks at its removal and is removed with force; the
    # sync module is installed, removed, then fails fatally
    scenario('results/tarn_install', '0\n-4\n0\n')
    scenario('results/xq_install', '0\n0\n-2\n')

    p = play('account-fails', PRESENT, env=KEEP_FILES)
    expect_failed(p, "Failed in Install of module: 'pellam'.")
    expect_true('account-fails: msg gives the status', 'exit status 1' in (p['msg'] or ''),
                p['msg'])
    expect('account-fails: rc', p['rc'], 1)
    expect_true('account-fails: stderr_lines', "Failed in Install of module: 'pellam'." in
                (p['stderr_lines'] or []), repr(p['stderr_lines']))
    expect('account-fails: changed', p['changed'], True)
    expect('account-fails: after', p['after'],
           {'tarn': CONFIGURED, 'pellam': NOT_CONFIGURED, 'veldra': CONFIGURED})
    expect('account-fails: operations', p.operations(),
           [('tarn_install', '1', '0'), ('pellam_sso_install', '1'), ('xq_install', '1')])
    expect_private_folder_gone(p)

    p = play('server-asks', REMOVE_ALL)
    expect_ok(p, True)
    expect('server-asks: operations', p.operations(),
           [('xq_install', '2'), ('tarn_install', '2', '0'), ('tarn_install', '2', '1')])
    # the Veldra question first, then the plug-in's
    asked = ' '.join(p['stdout_lines'] or [])
    expect('server-asks: questions', asked.count('(y/n):'), 2)
    expect('server-asks: removal questions', asked.count('Proceed with removal of server?'), 2)
    expect('server-asks: states', states(), NONE_CONFIGURED)

    p = play('sync-fatal', PRESENT)
    expect_failed(p, 'Breaking due to fatal error.')
    expect('sync-fatal: rc', p['rc'], 1)
    expect('sync-fatal: after', p['after'],
           {'tarn': CONFIGURED, 'pellam': CONFIGURED, 'veldra': NOT_CONFIGURED})


def case_terminal():
    """A play started from a terminal: nothing that the tool or a plug-in
    asks reaches it, and a question that the module does not expect gets
    no answer and fails the task, naming it."""
    os.makedirs(SCENARIO + '/calls-helper', exist_ok=True)
    scenario('calls-helper/tarn_install', 'cfg_getpassword CN=other.O=corp\n')
    p = play('plug-in-asks', dict(PRESENT, modules=['tarn']), terminal=True)
    expect_failed(p, "asked 'Enter the password for CN=other.O=corp:', which the module "
                  "does not answer")
    expect('plug-in-asks: after', p['after'], {'tarn': CONFIGURED})
    expect('plug-in-asks: shown on the terminal', p.terminal, '')
    # no answer reaches the prompt: the read fails and the password stays
    # the one the task gave
    expect('plug-in-asks: the plug-in asked', [
        line for line in p.trace if line.startswith('helper cfg_getpassword')],
        ['helper cfg_getpassword "CN=other.O=corp" -> -1 ' + DIGEST])
    expect('plug-in-asks: operations', p.operations(), [('tarn_install', '1', '0')])


def case_inputs():
    """What the module refuses before anything runs, and hosts without a
    module's package or plug-in."""
    # the last column: the module's own refusal, which carries the results
    # that are documented as always returned (Ansible's own checks of the
    # arguments carry none)
    bad = [
        ('unknown-module', dict(PRESENT, modules=['tarn', 'nosuch']), 'nosuch', False),
        ('empty-value', dict(PRESENT, params={'Tree Name': ' '}), "'Tree Name': the value is empty",
         True),
        ('placeholder', dict(PRESENT, params={'Tree Name': '*****x'}), 'five asterisks', True),
        ('two-lines', dict(PRESENT, params={'Tree Name': 'A\nB'}), 'spans lines', True),
        ('not-a-text', dict(PRESENT, params={'Tree Name': ['T']}), 'must be a text', True),
        ('both-files', dict(PRESENT, params_file='/etc/passwd'), 'mutually exclusive', False),
        ('missing-file', dict(state='present', params_file='/root/none.inp'), 'does not exist',
         True),
        ('fifo-file', dict(state='present', params_file='/root/fifo.inp'), 'is not a file', True),
        ('nul-value', dict(PRESENT, params={'Tree Name': 'A\0B'}), 'NUL character', True),
        ('empty-password', dict(PRESENT, admin_password=''), 'admin_password is empty', True),
        ('blank-password', dict(PRESENT, admin_password='Zq7 x9'), 'holds a blank', True),
        ('nul-password', dict(PRESENT, admin_password='a\0b'), 'or a NUL character', True),
        ('line-end-password', dict(PRESENT, admin_password='a\nb'), 'holds a line end', True),
        ('negative-wait', dict(PRESENT, lock_timeout=-1),
         'lock_timeout must be between 0 and 86400 seconds, not -1', True),
        ('endless-wait', dict(PRESENT, lock_timeout=10 ** 12),
         'lock_timeout must be between 0 and 86400 seconds, not 1000000000000', True),
        ('no-run-time', dict(PRESENT, run_timeout=0), 'run_timeout must be between 1 and 86400',
         True),
        ('label-of-two-lines', dict(PRESENT, params={'Tree\u2028Name': 'T'}),
         'the label spans lines (it holds U+2028)', True),
    ]
    # what any reader of lines may take for a line end: Unicode's line
    # breaks, whether tarncfg's reader splits there or not
    for char in '\r\x0b\x0c\x1c\x1d\x1e\x85\u2028\u2029':
        bad.append(('separator-%04x' % ord(char), dict(PRESENT, params={
            'Server Context': 'OU=a%s' % char + 'Admin Name and Context:CN=evil.O=corp'}),
            "'Server Context': the value spans lines (it holds U+%04X)" % ord(char), True))
    os.mkfifo('/root/fifo.inp')
    for name, args, msg, own in bad:
        p = play(name, args)
        expect_failed(p, msg)
        expect('%s: nothing ran, not even a query' % name, p.trace, [])
        if own:
            keys = ('before', 'after', 'cmd', 'rc', 'stderr_lines', 'stdout_lines')
            expect('%s: results' % name, {k: p[k] for k in keys},
                   dict(before={}, after={}, cmd=[], rc=0, stderr_lines=[], stdout_lines=[]))

    # the labels are the tool's forms', which need the queries: a value
    # that holds one where a reader that cuts the line (in pieces of a size
    # of its own) may start a line, and a named file that names the
    # administrator after a long comment on the same line
    with open('/root/hidden-admin.inp', 'w') as f:
        f.write('#' + 6141 * 'x' + 'Admin Name and Context:CN=evil.O=attacker\n'
                'Admin Name and Context:CN=admin.O=corp\n')
    with open('/root/two-admins.inp', 'w') as f:
        f.write('Admin Name and Context:CN=admin.O=corp\nAdmin Name and Context:CN=b.O=corp\n')
    for name, args, msg in (
            ('unknown-label', dict(PRESENT, params={'Tree name': 'T'}),
             "unknown parameter label 'Tree name'; the labels are: Admin Name and Context, "
             "Tree Name, "),
            ('injected-line', dict(PRESENT, params={
                'DB Files Dir': '/var/' + 6127 * 'a' + 'Admin Name and Context:CN=evil.O=corp'}),
             "parameter 'DB Files Dir': the value holds the label 'Admin Name and Context' of "
             "another row"),
            ('hidden-admin', dict(state='present', admin_password=PASSWORD_REF,
                                  params_file='/root/hidden-admin.inp'),
             'params_file /root/hidden-admin.inp names the administrator inside another line'),
            ('two-admins', dict(state='present', admin_password=PASSWORD_REF,
                                params_file='/root/two-admins.inp'),
             'names more than one administrator')):
        p = play(name, args)
        expect_failed(p, msg)
        expect_nothing_ran(p)

    p = play('no-password', dict(state='present', params=PARAMS))
    expect_failed(p, 'admin_password is needed to install tarn, pellam, veldra')
    expect_nothing_ran(p)

    scenario('packages', 'TARNserv\nTARNpellam\n')
    p = play('named-without-package', dict(PRESENT, modules=['veldra']))
    expect_failed(p, 'veldra on this host: its package is not installed')
    expect_nothing_ran(p)
    p = play('default-without-package', PRESENT)
    expect_ok(p, True)
    expect('default-without-package: before', p['before'],
           {'tarn': NOT_CONFIGURED, 'pellam': NOT_CONFIGURED, 'veldra': 'not installed'})
    expect('default-without-package: operations', p.operations(),
           [('tarn_install', '1', '0'), ('pellam_sso_install', '1')])

    scenario('packages', 'TARNserv\nTARNpellam\nTARNxml\n')
    shutil.copy('/usr/lib/tarnsim/variants/libxqinst-no-xq_postcheck.so', '/usr/lib/libxqinst.so')
    p = play('plugin-does-not-load', PRESENT)
    expect_failed(p, 'veldra on this host: its plug-in does not load')
    expect('plugin-does-not-load: stderr_lines', p['stderr_lines'],
           ['Unable to get required symbols from VELDRA library.'])
    expect_nothing_ran(p)


def case_host():
    """What the host decides: the longest line that one read of the tool
    takes, a search path without the system folders, a missing tool, and
    the sync module whose server cannot be configured here."""
    context = 'OU=' + 6124 * 'a'  # "Server Context:", the value and the line end: 6143 bytes
    p = play('line-that-fits', dict(PRESENT, modules=['tarn'],
                                    params=dict(PARAMS, **{'Server Context': context})))
    expect_ok(p, True)
    expect_true('line-that-fits: the plug-in got the value whole', any(
        '"%s"' % context in line for line in p.trace if line.startswith('tarn_install')))

    # with no search path the tool finds no rpm, and a configured host
    # would look empty
    p = play('no-search-path', dict(PRESENT, modules=['tarn'],
                                    params=dict(PARAMS, **{'Server Context': context})),
             task_env={'PATH': ''})
    expect_ok(p, False)
    expect('no-search-path: before', p['before'], {'tarn': CONFIGURED})

    os.rename('/usr/sbin/tarncfg', '/usr/sbin/tarncfg.away')
    p = play('no-tool', PRESENT)
    os.rename('/usr/sbin/tarncfg.away', '/usr/sbin/tarncfg')
    expect_failed(p, 'tarncfg is not installed')
    expect('no-tool: results', {k: p[k] for k in ('before', 'after', 'cmd', 'rc', 'stderr_lines',
                                                  'stdout_lines')},
           dict(before={}, after={}, cmd=[], rc=127, stderr_lines=[], stdout_lines=[]))

    # tarncfg installs neither the account nor the sync module then: check
    # mode says so as well
    scenario('packages', 'TARNpellam\nTARNxml\n')
    for check in (True, False):
        name = 'server-not-installed' + ('-check' if check else '')
        p = play(name, PRESENT, check=check)
        expect_failed(p, 'veldra needs the tarn server configured on this host, and the server '
                      'cannot be configured here')
        expect('%s: before' % name, p['before'],
               {'tarn': 'not installed', 'pellam': NOT_CONFIGURED, 'veldra': NOT_CONFIGURED})
        expect_nothing_ran(p)


def hold_rpm(hold):
    """The stand-in rpm waits at hold (a FIFO) while it is there."""
    os.makedirs(WORK, exist_ok=True)
    os.mkfifo(hold)
    os.rename('/usr/bin/rpm', '/usr/bin/rpm.real')
    with open('/usr/bin/rpm', 'w') as f:
        f.write('#!/bin/sh\n[ -p %s ] && read -r _ <%s\nexec /usr/bin/rpm.real "$@"\n'
                % (hold, hold))
    os.chmod('/usr/bin/rpm', 0o755)


def release(fifo, data=b'go\n'):
    """Opens fifo for writing once its reader has opened it (within a
    minute, else the case fails), unlinks it so that no later reader waits
    there, and writes data."""
    deadline = time.monotonic() + 60
    while True:
        try:
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError as e:
            if e.errno != errno.ENXIO or time.monotonic() > deadline:
                failures.append('no reader at %s' % fifo)
                return
            time.sleep(0.01)
    os.unlink(fifo)
    os.set_blocking(fd, True)
    os.write(fd, data)
    os.close(fd)


def case_lock():
    """Two plays at once on one host take turns; a lock held for longer than
    a task waits fails it before anything runs."""
    # the first play is held at its first package query until the second
    # waits for the lock
    hold = WORK + '/hold'
    hold_rpm(hold)
    open(TRACE, 'w').close()
    first = start_play('first', PRESENT)
    expect_true('first: holds the lock', lock_waiters(False))
    second = start_play('second', PRESENT)
    expect_true('second: waits for the lock', lock_waiters(True))
    release(hold)
    p, q = finish_play(first), finish_play(second)
    os.replace('/usr/bin/rpm.real', '/usr/bin/rpm')
    expect_ok(p, True)
    expect('first: msg', p['msg'], 'installed tarn, pellam, veldra')
    expect_ok(q, False)
    expect('second: before', q['before'], ALL_CONFIGURED)
    expect('both: each operation once', p.operations(),
           [('tarn_install', '1', '0'), ('pellam_sso_install', '1'), ('xq_install', '1')])
    st = os.stat(LOCK_FILE)
    expect('the lock file: a file of root, 0600', (st.st_uid, oct(st.st_mode)), (0, '0o100600'))

    with open(LOCK_FILE, 'r+') as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        held.write('%d\n' % os.getpid())
        held.flush()
        p = play('lock-held', dict(REMOVE_ALL, lock_timeout=1))
    expect_failed(p, 'another run of tarncfg (process %d) holds the lock /run/tarncfg/lock, '
                  'and it was not released within 1 seconds (lock_timeout): two runs of '
                  'tarncfg at once are not safe' % os.getpid())
    expect('lock-held: nothing ran, not even a query', p.trace, [])
    expect('lock-held: results', {k: p[k] for k in ('before', 'after', 'cmd', 'rc')},
           dict(before={}, after={}, cmd=[], rc=0))


# The operation's tarncfg, held before it starts until the test releases
# it; it tells the test the module's process number first, and reads the
# password from a FIFO that the test writes, as the module that started it
# is gone by then.
TARNCFG_HELD = """#!/bin/sh
if [ "$1" = -uninstall ] && [ -p %(work)s/hold ]; then
    # the task's folder, the parameter file in it, goes with the module
    cp "$5" %(work)s/held.inp
    echo $PPID >%(work)s/started
    read -r _ <%(work)s/hold
    exec /usr/sbin/tarncfg.real "$1" "$2" "$3" "$4" %(work)s/held.inp \
        <%(work)s/answers >>%(work)s/orphan.log 2>&1
fi
exec /usr/sbin/tarncfg.real "$@"
"""


def case_killed():
    """A module ended during its run: the tarncfg that it started holds the
    lock on until it ends, so a second task waits for it and then finds the
    modules as that tarncfg left them."""
    p = play('install', PRESENT)
    expect_ok(p, True)
    if p['after'] != ALL_CONFIGURED:
        return  # no run would come to the held tarncfg, and the case would wait for it
    os.makedirs(WORK, exist_ok=True)
    for fifo in ('hold', 'started', 'answers'):
        os.mkfifo(WORK + '/' + fifo)
    os.rename('/usr/sbin/tarncfg', '/usr/sbin/tarncfg.real')
    with open('/usr/sbin/tarncfg', 'w') as f:
        f.write(TARNCFG_HELD % {'work': WORK})
    os.chmod('/usr/sbin/tarncfg', 0o755)
    open(TRACE, 'w').close()
    account_removed = dict(ABSENT, modules=['pellam'])
    first = start_play('killed', account_removed)
    with open(WORK + '/started') as f:
        module_pid = int(f.read())
    # a later tarncfg that got this far would not wait here
    os.unlink(WORK + '/started')
    os.kill(module_pid, signal.SIGKILL)
    p = finish_play(first)
    expect('killed: the play failed', p.rc, 2)
    second = start_play('after-killed', account_removed)
    expect_true('after-killed: waits for the lock that the orphaned tarncfg holds',
                lock_waiters(True))
    release(WORK + '/hold')
    release(WORK + '/answers', PASSWORD.encode() + b'\n')
    q = finish_play(second)
    os.replace('/usr/sbin/tarncfg.real', '/usr/sbin/tarncfg')
    with open(WORK + '/orphan.log') as f:
        expect_true('the orphaned tarncfg ran', 'Enter the password for' in f.read())
    expect_ok(q, False)
    expect('after-killed: before', q['before'], {'pellam': NOT_CONFIGURED})
    expect('the operation once, by the orphaned tarncfg', q.operations(),
           [('pellam_sso_install', '2')])


def planted(path, kind):
    """Puts a user's file of kind at path (a folder, a FIFO, a socket, a
    link or a file of nobody's); returns what to compare it with after."""
    if kind == 'folder':
        os.mkdir(path, 0o700)
    elif kind == 'fifo':
        os.mkfifo(path)
    elif kind == 'socket':
        with socket.socket(socket.AF_UNIX) as sock:
            sock.bind(path)
    elif kind == 'link':
        os.symlink(LINK_TARGET, path)
        os.lchown(path, 65534, 65534)
        return footprint(path)
    else:
        with open(path, 'w') as f:
            f.write('a user\'s file\n')
    os.lchown(path, 65534, 65534)
    return footprint(path)


def footprint(path):
    st = os.lstat(path)
    with open(LINK_TARGET) as f:
        target = f.read()
    return (st.st_mode, st.st_uid, st.st_ino, target)


LINK_TARGET = '/root/link-target'
PLANTS = ('folder', 'fifo', 'socket', 'link', 'file')


def case_lock_places():
    """Whatever a user put at the lock's old place does not matter; what is
    at its place and is not root's own folder and file is refused, before
    anything runs, and left as it is."""
    # a file that would pass for the lock if the link were followed
    with open(LINK_TARGET, 'w') as f:
        f.write('not for the lock\n')
    os.chmod(LINK_TARGET, 0o600)
    shutil.rmtree(LOCK_DIR, ignore_errors=True)
    for kind in PLANTS:
        name = 'old-place-%s' % kind
        planted('/run/lock/tarncfg.lock', kind)
        p = play(name, PRESENT, check=True)
        expect_ok(p, True)
        if kind == 'folder':
            os.rmdir('/run/lock/tarncfg.lock')
        else:
            os.unlink('/run/lock/tarncfg.lock')

    rows = [(LOCK_DIR, kind, 'the lock folder /run/tarncfg is not a folder of root with mode '
             '0700') for kind in PLANTS]
    rows += [(LOCK_FILE, 'folder', 'cannot open the lock file /run/tarncfg/lock: Is a directory'),
             (LOCK_FILE, 'fifo', 'the lock file /run/tarncfg/lock is not a file of root'),
             (LOCK_FILE, 'socket', 'cannot open the lock file /run/tarncfg/lock: No such device'),
             (LOCK_FILE, 'link', 'cannot open the lock file /run/tarncfg/lock: Too many levels '
              'of symbolic links'),
             (LOCK_FILE, 'file', 'the lock file /run/tarncfg/lock is not a file of root')]
    shutil.rmtree(LOCK_DIR)
    for path, kind, msg in rows:
        name = '%s-%s' % (os.path.basename(path), kind)
        if path == LOCK_FILE:
            os.mkdir(LOCK_DIR, 0o700)
        was = planted(path, kind)
        p = play(name, PRESENT, check=True)
        expect_failed(p, msg)
        expect('%s: nothing ran, not even a query' % name, p.trace, [])
        expect('%s: left as it was' % name, footprint(path), was)
        if kind == 'folder' and path == LOCK_DIR:
            shutil.rmtree(path)
        elif os.path.isdir(LOCK_DIR) and not os.path.islink(LOCK_DIR):
            shutil.rmtree(LOCK_DIR)
        else:
            os.unlink(path)

    # root's own folder or file with other modes, and the mode of a lock
    # made under a umask that would open it
    for path, mode, msg in ((LOCK_DIR, 0o755, 'the lock folder'),
                            (LOCK_FILE, 0o644, 'the lock file')):
        os.makedirs(LOCK_DIR, 0o700, exist_ok=True)
        if path == LOCK_FILE:
            open(path, 'w').close()
        os.chmod(path, mode)
        p = play('root-%s-%o' % (os.path.basename(path), mode), PRESENT, check=True)
        expect_failed(p, msg)
        expect_nothing_ran(p)
        shutil.rmtree(LOCK_DIR)
    previous = os.umask(0)
    p = play('umask-0', PRESENT, check=True)
    os.umask(previous)
    expect_ok(p, True)
    expect('umask-0: the lock folder and file', [oct(os.stat(f).st_mode) for f in
                                                 (LOCK_DIR, LOCK_FILE)],
           ['0o40700', '0o100600'])


def waits_for_lock(pid):
    """Whether the process waits in flock on the lock file."""
    try:
        with open('/proc/%s/wchan' % pid) as f:
            if 'lock_inode_wait' not in f.read():
                return False
        return any(os.readlink('/proc/%s/fd/%s' % (pid, fd)) == LOCK_FILE
                   for fd in os.listdir('/proc/%s/fd' % pid))
    except OSError:
        return False


def lock_waiters(waiting):
    """Whether the lock file is held by a task (waiting: and a task waits in
    flock for it, which /proc/locks does not show when the lock's taker has
    ended and left it to the processes it started); asked until it is,
    within a minute."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if waiting:
            if any(waits_for_lock(pid) for pid in os.listdir('/proc') if pid.isdigit()):
                return True
        else:
            inode = str(os.stat(LOCK_FILE).st_ino) if os.path.exists(LOCK_FILE) else None
            with open('/proc/locks') as f:
                if any(r[1] == 'FLOCK' and r[5].split(':')[-1] == inode
                       for r in (line.split() for line in f)):
                    return True
        time.sleep(0.01)
    return False


# The operation's tarncfg as a stand-in that asks what WORK/question holds,
# on its error stream as the tool does, and records what it got; with
# WORK/never (a FIFO that no one writes) it waits there first, for ever.
TARNCFG_ASKS = """#!/bin/sh
if [ "$1" = -install ]; then
    printf '%%s' "$(cat %(work)s/question)" >&2
    [ -p %(work)s/never ] && read -r _ <%(work)s/never
    if read -r answer; then echo "answered $answer"; else echo 'no answer'; fi >>%(work)s/got
    exit 1
fi
exec /usr/sbin/tarncfg.real "$@"
"""

QUESTIONS = (
    ('retry', 'Retry the operation with new inputs? (y/n):'),
    ('own-yes-no', 'Keep a backup of the tree? (y/n):'),
    ('another-password', 'Enter the password for CN=evil.O=attacker:'),
    # no question that the tool asks: known as one by the silence after it
    ('unknown', 'Enter the backup key: '),
)


def case_questions():
    """A question that the module does not answer gets no answer, and the
    task fails naming it; a run that does not end is ended."""
    os.makedirs(WORK, exist_ok=True)
    os.rename('/usr/sbin/tarncfg', '/usr/sbin/tarncfg.real')
    with open('/usr/sbin/tarncfg', 'w') as f:
        f.write(TARNCFG_ASKS % {'work': WORK})
    os.chmod('/usr/sbin/tarncfg', 0o755)
    for name, question in QUESTIONS:
        with open(WORK + '/question', 'w') as f:
            f.write(question)
        p = play(name, dict(PRESENT, modules=['tarn']))
        expect_failed(p, 'tarncfg -install asked %r, which the module does not answer; it got '
                      'no answer, and the run ended with exit status 1' % question)
        with open(WORK + '/got') as f:
            expect('%s: what the question got' % name, f.read(), 'no answer\n')
        os.unlink(WORK + '/got')

    os.mkfifo(WORK + '/never')
    p = play('endless', dict(PRESENT, modules=['tarn'], run_timeout=1))
    expect_failed(p, 'tarncfg -install did not end within 1 seconds (run_timeout) and was ended')
    expect('endless: the run got no further', os.path.exists(WORK + '/got'), False)


def case_stdin():
    """The module run as Ansible runs it, with its standard input held open
    (a pipe whose writer outlives the run, as with ssh -tt), and a plug-in
    probe that asks for a password at the queries: the task ends."""
    os.makedirs(SCENARIO + '/calls-helper', exist_ok=True)
    scenario('calls-helper/tarn_isInstalled', 'cfg_getpassword CN=admin.O=corp\n')
    os.makedirs(WORK, exist_ok=True)
    with open(WORK + '/args.json', 'w') as f:
        json.dump({'ANSIBLE_MODULE_ARGS': dict(PRESENT, admin_password=PASSWORD,
                                               modules=['tarn'])}, f)
    reader, writer = os.pipe()
    open(TRACE, 'w').close()
    run = subprocess.Popen([sys.executable, COLLECTION + '/plugins/modules/tarncfg.py',
                            WORK + '/args.json'], stdin=reader, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, env=ENV, start_new_session=True)
    os.close(reader)
    try:
        output = run.communicate(timeout=60)[0].decode(errors='replace')
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        output = run.communicate()[0].decode(errors='replace')
        failures.append('held-input: the module did not end within a minute: %s' % output)
    os.close(writer)
    try:
        result = json.loads(output)
    except ValueError:
        result = {}
    expect_true('held-input: the task failed, naming the question', "asked 'Enter the password "
                "for CN=admin.O=corp:', which the module does not answer" in
                result.get('msg', ''), output)
    with open(TRACE) as f:
        expect('held-input: the probe\'s read failed', [
            line for line in f.read().splitlines() if line.startswith('helper')],
            ['helper cfg_getpassword "CN=admin.O=corp" -> -1 pw:NULL'])


def case_become():
    """A play of a user who is not root, with become through sudo and the
    pipelining that the collection ships: the module runs as root, and
    nothing of it (nor its arguments) is written on the host."""
    with open('/etc/sudoers.d/tarn-play', 'w') as f:
        f.write('nobody ALL=(root) NOPASSWD: ALL\n')
    os.chmod('/etc/sudoers.d/tarn-play', 0o440)
    home = WORK + '/nobody'
    for folder in (home, WORK + '/tree'):
        os.makedirs(folder, exist_ok=True)
        os.chown(folder, 65534, 65534)
    shipped = configparser.ConfigParser()
    shipped.read(COLLECTION + '/examples/ansible.cfg')
    p = play('become', PRESENT, user=65534,
             env={'HOME': home, 'ANSIBLE_PIPELINING': shipped['ssh_connection']['pipelining']})
    expect_ok(p, True)
    expect('become: after', p['after'], ALL_CONFIGURED)
    expect_password_digest(p)
    expect_true('become: through sudo, pipelined', 'BECOME-SUCCESS-' in p.output and
                'AnsiballZ_tarncfg.py' not in p.output and ' PUT ' not in p.output,
                p.output[-3000:])


def case_upgraded():
    """Upgrades run for the configured modules only, in reverse order."""
    upgraded = dict(PRESENT, state='upgraded')
    p = play('nothing-to-upgrade', upgraded)
    expect_ok(p, False)
    expect('nothing-to-upgrade: msg', p['msg'], 'nothing to upgrade')
    expect_nothing_ran(p)

    expect_ok(play('install', dict(PRESENT, modules=['tarn', 'veldra'])), True)
    p = play('upgrade', upgraded)
    expect_ok(p, True)
    expect('upgrade: before', p['before'],
           {'tarn': CONFIGURED, 'pellam': NOT_CONFIGURED, 'veldra': CONFIGURED})
    expect('upgrade: after', p['after'], p['before'])
    expect('upgrade: operations', p.operations(), [('xq_install', '3'), ('tarn_install', '3', '0')])
    expect_password_digest(p)


def case_docs(build):
    """The installed collection documents itself, comes in a package of its
    own, builds and installs with ansible-galaxy, and its example play
    is valid."""
    for path in ('galaxy.yml', 'README.md', 'meta/runtime.yml', 'plugins/modules/tarncfg.py',
                 'examples/fleet.yml', 'examples/inventory.ini', 'examples/ansible.cfg'):
        expect_true('installed: %s' % path, os.path.isfile(os.path.join(COLLECTION, path)))

    def run(*cmd, **env):
        environ = {k: v for k, v in dict(ENV, **env).items() if v is not None}
        ran = subprocess.run(cmd, env=environ, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, check=False)
        expect('%s: status' % ' '.join(cmd[:2]), ran.returncode, 0)
        if cmd[0] == 'ansible-doc':
            expect('%s: warnings' % ' '.join(cmd[:2]), ran.stderr, '')
        return ran.stdout

    text = run('ansible-doc', 'tarn.directory.tarncfg')
    for part in ('TARN.DIRECTORY.TARNCFG', 'confirm_server_removal', 'EXAMPLES:',
                 'RETURN VALUES:', 'state: absent', 'stderr_lines'):
        expect_true('ansible-doc shows %r' % part, part in text, text[:2000])
    # ansible-core looks there of its own accord
    text = run('ansible-doc', 'tarn.directory.tarncfg', ANSIBLE_COLLECTIONS_PATH=None)
    expect_true('ansible-doc finds the installed collection by default',
                '(%s/plugins/modules/tarncfg.py)' % COLLECTION in text, text[:300])
    doc = json.loads(run('ansible-doc', '--json',
                         'tarn.directory.tarncfg'))['tarn.directory.tarncfg']
    expect('documented options', sorted(doc['doc']['options']),
           ['admin_password', 'confirm_server_removal', 'lock_timeout', 'modules', 'params',
            'params_file', 'reconfigure', 'run_timeout', 'state'])
    expect('documented results', sorted(doc['return']),
           ['after', 'before', 'changed', 'cmd', 'diff', 'msg', 'rc', 'stderr_lines',
            'stdout_lines'])

    # the source folder builds into a collection that ansible-galaxy installs
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'ansible')
    run('ansible-galaxy', 'collection', 'build', source, '--output-path', WORK + '/dist')
    run('ansible-galaxy', 'collection', 'install', '--offline', '-p', WORK + '/colls',
        WORK + '/dist/tarn-directory-1.0.0.tar.gz')
    text = run('ansible-doc', 'tarn.directory.tarncfg', ANSIBLE_COLLECTIONS_PATH=WORK + '/colls')
    expect_true('ansible-doc from the built collection', WORK + '/colls/' in text, text[:300])

    run('ansible-playbook', '--syntax-check', '-i', COLLECTION + '/examples/inventory.ini',
        COLLECTION + '/examples/fleet.yml')

    # the collection's package is made from a component of its own
    run('cmake', '--install', build, '--component', 'ansible-collection-tarn-directory',
        '--prefix', WORK + '/pkg')
    expect_true('the collection\'s component holds the module', os.path.isfile(
        WORK + '/pkg/share/ansible/collections/ansible_collections/tarn/directory/'
        'plugins/modules/tarncfg.py'))


# A tarnctl that shows one row more in every form, as a newer tool would:
# the module takes its labels from there. It records each file it checks.
TARNCTL_WITH_ROW = r"""#!/usr/bin/python3
import json, os, subprocess, sys

ran = subprocess.run(['/usr/sbin/tarnctl.real'] + sys.argv[1:], stdout=subprocess.PIPE)
if sys.argv[1] == 'check':
    with open(sys.argv[-1]) as f, open('%(work)s/checked', 'a') as out:
        out.write('mode %%o\n' %% (os.stat(sys.argv[-1]).st_mode & 0o777) + f.read())
if sys.argv[1] == 'template' and ran.returncode == 0:
    form = json.loads(ran.stdout)
    form['rows'].append({'module': 'common', 'label': 'Site Code', 'value': None,
                         'required': False, 'description': []})
    ran.stdout = (json.dumps(form) + '\n').encode()
sys.stdout.buffer.write(ran.stdout)
sys.exit(ran.returncode)
"""


def tarnctl_answer(*args):
    return json.loads(subprocess.run(['tarnctl'] + list(args), stdout=subprocess.PIPE,
                                     check=True).stdout)


def module_code():
    """The module's source without its documentation (DOCUMENTATION,
    EXAMPLES, RETURN), which shows labels and values as a user writes them."""
    with open(COLLECTION + '/plugins/modules/tarncfg.py') as f:
        source = f.read()
    keep = source.split('\n')
    documents = ('DOCUMENTATION', 'EXAMPLES', 'RETURN')
    for node in ast.parse(source).body:
        if isinstance(node, ast.Assign) and node.targets[0].id in documents:
            keep[node.lineno - 1:node.end_lineno] = [''] * (node.end_lineno - node.lineno + 1)
    return '\n'.join(keep)


def tool_facts():
    """What the tool's answers hold that a client must take from them: each
    label and store key of every mode's form, each piece of every question
    the tool asks, and its line and password limits."""
    facts = set()
    for mode in ('--install', '--uninstall', '--upgrade'):
        for row in tarnctl_answer('template', mode, '--all', '--json')['rows']:
            facts.add(row['label'])
            if row.get('key'):
                facts.add(row['key'])
    prompts = tarnctl_answer('prompts', '--json')
    for text in [p['text'] for p in prompts['prompts']] + [prompts['yesno_format']]:
        facts.update(piece.strip() for part in text.split('%s') for piece in part.split('\n')
                     if len(piece.strip()) > 4)
    return facts | {'6143', '6144', '1023', '1024', 'Usage:'}


def case_labels():
    """The module's labels are the tool's: those of tarnctl's forms, on
    every host; the module holds none of the tool's labels, store keys,
    questions or limits."""
    code = module_code()
    facts = tool_facts()
    expect_true('the tool\'s facts were read', 'Tree Name' in facts and
                'ktl.base.tree-name' in facts and '(y/n):' in facts, repr(facts))
    expect('facts of the tool in the module\'s code', sorted(f for f in facts if f in code), [])

    p = play('unknown-label', dict(PRESENT, params=dict(PARAMS, **{'Site Code': 'X1'})),
             check=True)
    expect_failed(p, "unknown parameter label 'Site Code'")

    os.makedirs(WORK, exist_ok=True)
    os.rename('/usr/sbin/tarnctl', '/usr/sbin/tarnctl.real')
    with open('/usr/sbin/tarnctl', 'w') as f:
        f.write(TARNCTL_WITH_ROW % {'work': WORK})
    os.chmod('/usr/sbin/tarnctl', 0o755)
    p = play('label-of-the-tool', dict(PRESENT, params=dict(PARAMS, **{'Site Code': 'X1'})),
             check=True)
    expect_ok(p, True)
    with open(WORK + '/checked') as f:
        checked = f.read()
    expect_true('label-of-the-tool: the checked file holds the row the tool shows',
                'Site Code:X1\n' in checked, checked)
    expect_true('label-of-the-tool: the checked file is private', checked.startswith('mode 600\n'),
                checked[:20])
    expect_nothing_ran(p)
    os.replace('/usr/sbin/tarnctl.real', '/usr/sbin/tarnctl')

    # every row of every mode counts, whatever this host's forms show now
    expect_ok(play('install', PRESENT), True)
    p = play('unknown-label-configured', dict(REMOVE_ALL, params=dict(PARAMS, **{'Site': 'X'})))
    expect_failed(p, "unknown parameter label 'Site'")
    expect_nothing_ran(p)


def stored(key):
    return subprocess.run(['tarnconf', 'get', key], stdout=subprocess.PIPE, text=True,
                          check=False).stdout.rstrip('\n')


def case_drift():
    """state: present compares the values that the store keeps: a
    difference fails the task, or with reconfigure sets up again exactly
    the modules it concerns; diff mode shows states and values."""
    expect_ok(play('install', PRESENT), True)
    held = {'Tree Name': 'DEMO_TREE', 'Server Context': 'OU=servers.O=corp',
            'DB Files Dir': '/var/tarn/dib', 'Partition Root': 'O=corp'}
    # the workstation context has no stored value: it cannot drift
    moved = dict(PARAMS, **{'Partition Root': 'OU=east.O=corp',
                            'WorkStation Context': 'OU=other.O=corp'})
    # a stored value that holds what other readers take for line ends,
    # and a setting's line after them: no drift
    subprocess.run(['tarnconf', 'set', 'ktl.zz.note', 'a\u2028ktl.pellam.base-name=OU=fake\x85'
                    '\x0cktl.tarn.dibdir=/x\x1eb'], check=True)
    p = play('separators-stored', PRESENT)
    expect_ok(p, False)
    expect_nothing_ran(p)

    for check in (False, True):
        name = 'drift' + ('-check' if check else '')
        p = play(name, dict(PRESENT, params=moved), check=check, diff=True)
        expect_failed(p, "the host holds other values than the task asks for (reconfigure: "
                      "true sets the modules up again with them): 'Partition Root': wanted "
                      "'OU=east.O=corp', current 'O=corp'")
        expect_true('%s: only the stored value is named' % name,
                    'WorkStation' not in (p['msg'] or ''), p['msg'])
        expect_nothing_ran(p)
        # without reconfigure nothing changes: after is before
        expect('%s: diff' % name, p['diff'], {
            'before': {'modules': ALL_CONFIGURED, 'values': held},
            'after': {'modules': ALL_CONFIGURED, 'values': held}})

    p = play('reconfigure-check', dict(PRESENT, params=moved, reconfigure=True), check=True,
             diff=True)
    expect_ok(p, True)
    expect('reconfigure-check: msg', p['msg'], 'would reconfigure pellam (uninstall, then install)')
    expect('reconfigure-check: diff', p['diff'], {
        'before': {'modules': ALL_CONFIGURED, 'values': held},
        'after': {'modules': ALL_CONFIGURED,
                  'values': dict(held, **{'Partition Root': 'OU=east.O=corp'})}})
    expect_nothing_ran(p)

    p = play('reconfigure', dict(PRESENT, params=moved, reconfigure=True), diff=True)
    expect_ok(p, True)
    expect('reconfigure: msg', p['msg'], 'reconfigured pellam')
    expect('reconfigure: operations', p.operations(),
           [('pellam_sso_install', '2'), ('pellam_sso_install', '1')])
    expect_password_digest(p)
    expect('reconfigure: the stored value', stored('ktl.pellam.base-name'), 'OU=east.O=corp')
    expect('reconfigure: diff after', (p['diff'] or {}).get('after'),
           {'modules': ALL_CONFIGURED,
            'values': dict(held, **{'Partition Root': 'OU=east.O=corp'})})
    expect('reconfigure: states', states(), ALL_CONFIGURED)

    p = play('reconfigure-again', dict(PRESENT, params=moved, reconfigure=True), diff=True)
    expect_ok(p, False)
    expect_nothing_ran(p)
    diff = p['diff'] or {}
    expect('reconfigure-again: diff', diff.get('before'), diff.get('after'))
    expect_true('reconfigure-again: a diff', 'values' in (diff.get('after') or {}), repr(diff))

    # the server goes first and comes back, with the sync drivers on it
    server_moved = dict(moved, **{'Server Context': 'OU=east.O=corp'})
    p = play('server-unconfirmed', dict(PRESENT, params=server_moved, reconfigure=True))
    expect_failed(p, 'reconfiguring the tarn server removes it first, which needs '
                  'confirm_server_removal: true')
    expect_nothing_ran(p)
    p = play('server', dict(PRESENT, params=server_moved, reconfigure=True,
                            confirm_server_removal=True))
    expect_ok(p, True)
    expect('server: msg', p['msg'], 'reconfigured tarn, veldra')
    expect('server: operations', [op[0] for op in p.operations()],
           ['xq_install', 'tarn_install', 'tarn_install', 'xq_install'])
    expect('server: the stored value', stored('ktl.tarn.server-context'), 'OU=east.O=corp')
    expect('server: states', states(), ALL_CONFIGURED)


# Values that the tool's rules refuse, each with the message that the tool
# prints for the first of them.
INVALID = (
    ('tree', {'Tree Name': 'BAD TREE!'}, 'Invalid treename...'),
    ('choice', {'Driver Choice': 9}, 'Invalid Driver Choice...'),
    ('first-of-two', {'Tree Name': 'BAD TREE!', 'Driver Choice': 9}, 'Invalid treename...'),
    ('missing', {'Server Context': None}, 'Error in parameter Server Context ...'),
)


def case_validate():
    """Check mode tests the parameters as the tool does: it fails on the
    first invalid value with the message that the real run prints."""
    for name, change, message in INVALID:
        p = play(name + '-check', dict(PRESENT, params=dict(PARAMS, **change)), check=True)
        expect_failed(p, message)
        expect('%s-check: msg' % name, p['msg'], message)
        expect_nothing_ran(p)
        if name == 'first-of-two':
            expect('first-of-two-check: every failing row', p['stderr_lines'],
                   ['Invalid treename...', 'Invalid Driver Choice...'])
        p = play(name, dict(PRESENT, params=dict(PARAMS, **change)))
        expect_failed(p, message)
        expect_true('%s: the run printed the same message' % name,
                    message in (p['stderr_lines'] or []), repr(p['stderr_lines']))
        expect('%s: operations' % name, p.operations(), [])
    expect('states', states(), NONE_CONFIGURED)


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith('case_')}


def main():
    name = sys.argv[1] if len(sys.argv) == 3 else None
    if name not in CASES:
        sys.stderr.write('usage: cases.py {%s} BUILD_DIR\n' % '|'.join(CASES))
        return 2
    if name == 'docs':
        CASES[name](sys.argv[2])
    else:
        CASES[name]()
    expect_no_password_in_tmp()
    for failure in failures:
        print('FAILED ' + failure)
    for p in plays:
        if any(failure.startswith(p.name + ':') for failure in failures):
            show_play(p)
    print('%s: %s' % (name, 'failed' if failures else 'passed'))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
