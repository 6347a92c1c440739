#!/usr/bin/python3
"""Plays of the tarn.directory.tarncfg module inside the simulated host, one
case per ctest test (run.py starts each in a fresh sandbox). Every play runs
with -vvv on the local connection; its output, its result and every file in
/tmp are searched for the administrator's password."""

import fcntl
import hashlib
import json
import os
import shutil
import subprocess
import sys
import termios
import threading

PASSWORD = "Zq7 $HOME-'pw\"9"
WORK = '/tmp/work'
SECRET = WORK + '/secret.json'
TRACE = '/var/log/tarnsim/trace'
SCENARIO = '/etc/tarnsim'
COLLECTIONS = '/usr/share/ansible/collections'
COLLECTION = COLLECTIONS + '/ansible_collections/tarn/directory'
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
           ANSIBLE_CALLBACK_TREE_DIR=WORK + '/tree',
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

failures = []


def expect(what, got, want):
    if got != want:
        failures.append('%s:\n    got  %r\n    want %r' % (what, got, want))


def expect_true(what, cond, detail=''):
    if not cond:
        failures.append('%s%s' % (what, ': ' + detail if detail else ''))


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
    """Runs cmd with a pseudo-terminal of its own as its controlling terminal
    and standard input, like a play started from an administrator's shell or
    a module run through ssh -tt. Returns its status, its output and what
    reached the terminal; a password prompt there is answered, so that a
    wrong turn shows as a failure rather than a hang."""
    master, slave = os.openpty()
    run = subprocess.Popen(cmd, env=env, stdin=slave, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, start_new_session=True,
                           preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    shown = []

    def watch():
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                return
            if not chunk:
                return
            shown.append(chunk.decode(errors='replace'))
            if b'password' in chunk:
                os.write(master, b'typed\n')

    watcher = threading.Thread(target=watch)
    watcher.start()
    output = run.communicate()[0]
    watcher.join()
    os.close(master)
    return run.returncode, output, ''.join(shown)


def play(name, args, check=False, terminal=False, env=None):
    os.makedirs(WORK + '/plays', exist_ok=True)
    os.makedirs(WORK + '/logs', exist_ok=True)
    shutil.rmtree(WORK + '/tree', ignore_errors=True)
    if not os.path.exists(SECRET):
        with open(SECRET, 'w') as f:
            json.dump({'tarn_password': PASSWORD}, f)
    book = WORK + '/plays/%s.json' % name
    with open(book, 'w') as f:
        json.dump([{'hosts': 'localhost', 'gather_facts': False,
                    'tasks': [{'name': name, 'tarn.directory.tarncfg': args}]}], f)
    open(TRACE, 'w').close()
    cmd = ['ansible-playbook', '-vvv', '-c', 'local', '-i', 'localhost,', '-e', '@' + SECRET, book]
    if check:
        cmd.append('--check')
    env = dict(ENV, **(env or {}))
    if terminal:
        rc, output, shown = on_terminal(cmd, env)
    else:
        run = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, text=True)
        rc, output, shown = run.returncode, run.stdout, ''
    with open(WORK + '/logs/%s.log' % name, 'w') as f:
        f.write(output)
    try:
        with open(WORK + '/tree/localhost') as f:
            result = json.load(f)
    except (OSError, ValueError):
        result = {}
        failures.append('%s: no task result (status %d)\n%s' % (name, rc, output))
    with open(TRACE) as f:
        trace = f.read().splitlines()
    for text, where in ((output, 'output at -vvv'), (json.dumps(result), 'result')):
        expect_true('%s: the password is not in the %s' % (name, where), PASSWORD not in text)
    return Play(name, rc, result, trace, output, shown)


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
    folder = os.path.dirname(p['cmd'][-3])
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
    for folder, _, files in os.walk('/tmp'):
        for name in files:
            path = os.path.join(folder, name)
            if path == SECRET or os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, 'rb') as f:
                expect_true('the password is not in %s' % path, PASSWORD.encode() not in f.read())


# ---- cases ----

def case_lifecycle():
    """A fresh host configured, left alone, checked and emptied again."""
    p = play('present-check', PRESENT, check=True)
    expect_ok(p, True)
    expect('present-check: before', p['before'], NONE_CONFIGURED)
    expect('present-check: after', p['after'], ALL_CONFIGURED)
    expect_nothing_ran(p)
    expect('present-check: states', states(), NONE_CONFIGURED)

    # the process listing at every package query, which tarncfg makes
    # throughout its run
    os.rename('/usr/bin/rpm', '/usr/bin/rpm.real')
    with open('/usr/bin/rpm', 'w') as f:
        f.write('#!/bin/sh\nps -eo args >>%s/listing\nexec /usr/bin/rpm.real "$@"\n' % WORK)
    os.chmod('/usr/bin/rpm', 0o755)
    p = play('present', PRESENT, env=KEEP_FILES)
    os.replace('/usr/bin/rpm.real', '/usr/bin/rpm')
    with open(WORK + '/listing') as f:
        listing = f.read()
    expect_true('present: the process listing was taken during the run',
                '/usr/sbin/tarncfg -install -m tarn' in listing, listing[-2000:])
    expect_true('present: the password is not in the process listing', PASSWORD not in listing)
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
    expect('present: password shown', p['cmd'][-2:], ['-k', '********'])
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

    p = play('server-only', dict(PRESENT, modules=['tarn']), env=KEEP_FILES)
    expect_ok(p, True)
    expect('server-only: before', p['before'], {'tarn': NOT_CONFIGURED})
    expect('server-only: operations', p.operations(), [('tarn_install', '1', '0')])
    with open(WORK + '/handed') as f:
        handed = f.read().split('\n')
    path = p['cmd'][-3]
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
    expect('the-rest: the file handed over', p['cmd'][-4:], ['-f', own, '-k', '********'])
    with open(own) as f:
        expect('the-rest: the file is left as it was', f.read(), content)
    expect('the-rest: before', p['before'],
           {'tarn': CONFIGURED, 'pellam': NOT_CONFIGURED, 'veldra': NOT_CONFIGURED})
    expect('the-rest: command', p['cmd'][1:6], ['-install', '-m', 'pellam', '-m', 'veldra'])
    expect('the-rest: operations', p.operations(), [('pellam_sso_install', '1'), ('xq_install', '1')])

    p = play('account-removed', dict(ABSENT, modules=['pellam']))
    expect_ok(p, True)
    expect('account-removed: operations', p.operations(), [('pellam_sso_install', '2')])
    expect('account-removed: states', states(),
           {'tarn': CONFIGURED, 'pellam': NOT_CONFIGURED, 'veldra': CONFIGURED})
    # the copy that tarncfg keeps shows what the module wrote for the uninstall
    with open('/etc/tarncfg.inp') as f:
        values = [line for line in f.read().splitlines() if not line.startswith('#')]
    expect('account-removed: uninstall parameters', values, ['Admin Name and Context:CN=admin.O=corp'])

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
    expect_true('account-fails: msg gives the status', 'exit status 1' in (p['msg'] or ''), p['msg'])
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
    asks reaches it."""
    os.makedirs(SCENARIO + '/calls-helper', exist_ok=True)
    scenario('calls-helper/tarn_install', 'cfg_getpassword CN=admin.O=corp\n')
    p = play('plug-in-asks', dict(PRESENT, modules=['tarn']), terminal=True)
    expect_ok(p, True)
    expect('plug-in-asks: shown on the terminal', p.terminal, '')
    # no answer reaches the prompt: the read fails and the password stays
    # the one the task gave
    expect('plug-in-asks: the plug-in asked', [
        line for line in p.trace if line.startswith('helper cfg_getpassword')],
        ['helper cfg_getpassword "CN=admin.O=corp" -> -1 ' + DIGEST])
    expect('plug-in-asks: operations', p.operations(), [('tarn_install', '1', '0')])


def case_inputs():
    """What the module refuses before anything runs, and hosts without a
    module's package or plug-in."""
    # the last column: the module's own refusal, which carries the results
    # that are documented as always returned (Ansible's own checks of the
    # arguments carry none)
    bad = [
        ('unknown-module', dict(PRESENT, modules=['tarn', 'nosuch']), 'nosuch', False),
        ('unknown-label', dict(PRESENT, params={'Tree name': 'T'}),
         "unknown parameter label 'Tree name'", True),
        ('empty-value', dict(PRESENT, params={'Tree Name': ' '}), "'Tree Name': the value is empty",
         True),
        ('placeholder', dict(PRESENT, params={'Tree Name': '*****x'}), 'five asterisks', True),
        ('two-lines', dict(PRESENT, params={'Tree Name': 'A\nB'}), 'spans lines', True),
        ('not-a-text', dict(PRESENT, params={'Tree Name': ['T']}), 'must be a text', True),
        ('both-files', dict(PRESENT, params_file='/etc/passwd'), 'mutually exclusive', False),
        ('missing-file', dict(state='present', params_file='/root/none.inp'), 'does not exist',
         True),
    ]
    for name, args, msg, own in bad:
        p = play(name, args)
        expect_failed(p, msg)
        expect('%s: nothing ran, not even a query' % name, p.trace, [])
        if own:
            expect('%s: results' % name, {k: p[k] for k in ('before', 'after', 'cmd', 'rc',
                                                           'stderr_lines', 'stdout_lines')},
                   dict(before={}, after={}, cmd=[], rc=0, stderr_lines=[], stdout_lines=[]))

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
                 'examples/fleet.yml', 'examples/inventory.ini'):
        expect_true('installed: %s' % path, os.path.isfile(os.path.join(COLLECTION, path)))

    def run(*cmd, **env):
        environ = {k: v for k, v in dict(ENV, **env).items() if v is not None}
        r = subprocess.run(cmd, env=environ, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
        expect('%s: status' % ' '.join(cmd[:2]), r.returncode, 0)
        if cmd[0] == 'ansible-doc':
            expect('%s: warnings' % ' '.join(cmd[:2]), r.stderr, '')
        return r.stdout

    text = run('ansible-doc', 'tarn.directory.tarncfg')
    for part in ('TARN.DIRECTORY.TARNCFG', 'confirm_server_removal', 'EXAMPLES:',
                 'RETURN VALUES:', 'state: absent', 'stderr_lines'):
        expect_true('ansible-doc shows %r' % part, part in text, text[:2000])
    # ansible-core looks there of its own accord
    text = run('ansible-doc', 'tarn.directory.tarncfg', ANSIBLE_COLLECTIONS_PATH=None)
    expect_true('ansible-doc finds the installed collection by default',
                '(%s/plugins/modules/tarncfg.py)' % COLLECTION in text, text[:300])
    doc = json.loads(run('ansible-doc', '--json', 'tarn.directory.tarncfg'))['tarn.directory.tarncfg']
    expect('documented options', sorted(doc['doc']['options']),
           ['admin_password', 'confirm_server_removal', 'modules', 'params', 'params_file', 'state'])
    expect('documented results', sorted(doc['return']),
           ['after', 'before', 'changed', 'cmd', 'msg', 'rc', 'stderr_lines', 'stdout_lines'])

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
    print('%s: %s' % (name, 'failed' if failures else 'passed'))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
