#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 The tarncfg developers
# Apache License 2.0 (see LICENSE or https://www.apache.org/licenses/LICENSE-2.0)
# SPDX-License-Identifier: Apache-2.0
# Drives tarncfg on a TARN directory host: asks each module's configured
# state with tarncfg -q and runs one install, uninstall or upgrade for exactly
# the modules whose state differs from the one asked for.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: tarncfg
short_description: Configure, deconfigure or upgrade the TARN directory-service modules of a host
version_added: "1.0.0"
description:
  - Drives C(tarncfg), the tool that configures, deconfigures and upgrades the TARN
    directory-service modules installed on a host, without a terminal and idempotently.
  - The state of each module comes from C(tarncfg -q MODULE). Only the modules whose
    state differs from I(state) are named with C(-m), in one run of
    C(tarncfg -install), C(tarncfg -uninstall) or C(tarncfg -upgrade).
  - The parameters are handed to the tool in a parameter file with C(-f), the
    administrator's password on its standard input, as the answer to its password
    question. The tool then asks no other question, except the confirmations it
    asks before it removes the directory server, which I(confirm_server_removal)
    answers.
  - After a run the module asks every module's state again and fails when a module
    has not reached the state asked for, also when the tool ended with status 0.
  - Without an operation to run, the module runs nothing but the queries and
    reports no change.
options:
  state:
    description:
      - C(present) configures the modules in play that are not configured.
        A module that is configured already is left alone; C(tarncfg -install) would
        refuse a configured server and configure a configured C(pellam) or
        C(veldra) module again.
      - C(absent) deconfigures the modules in play that are configured.
      - C(upgraded) upgrades the modules in play that are configured, and leaves the
        others alone. An upgrade cannot be told from the outside once done, so every
        run with C(upgraded) and a configured module upgrades it again and reports a
        change. Run it once after the packages were updated.
    type: str
    choices: [present, absent, upgraded]
    default: present
  modules:
    description:
      - The modules in play, by their names in C(tarncfg). The order does not matter;
        C(tarncfg) visits the modules in its own order (C(tarn), C(pellam), C(veldra)
        when installing, the reverse otherwise).
      - An unknown name fails before anything runs.
      - When omitted, every module whose package is installed on the host is in play;
        a module whose package is missing is left out and reported as
        C(not installed). A module named here whose package is missing fails the task
        before anything runs.
      - A module whose package is installed but whose plug-in does not load fails the
        task before anything runs, named or not.
    type: list
    elements: str
    choices: [tarn, pellam, veldra]
  params:
    description:
      - The parameters of the run, as a mapping from the parameter's label in the
        parameter file to its value, for example C(Tree Name) or
        C(Admin Name and Context).
      - They are written to a private parameter file (mode 0600, in a private
        temporary folder that is removed afterwards), which is handed to the tool
        with C(-f).
      - Labels are matched exactly, with case; an unknown label fails before anything
        runs. The labels are C(Admin Name and Context), C(Tree Name),
        C(Create TARN Tree), C(Server Context), C(IP Address), C(DB Files Dir),
        C(Preferred Server), C(WorkStation Context), C(Partition Root),
        C(Create Partition), C(OverWrite Flag), C(TARN Driver Object Name),
        C(NSCP Driver Object Name), C(TARN Driver Options), C(NSCP Driver Options),
        C(Driver Set Context), C(Driver Set name) and C(Driver Choice).
      - A boolean value is written as C(YES) or C(NO), a number as its digits. A null
        value leaves the parameter out. An empty value, a value that spans lines or
        holds a NUL character, a value that starts with five asterisks (the file's
        placeholder for no value), and a value whose line (label, colon, value and line
        end, in UTF-8) is longer than the 6143 bytes that C(tarncfg) reads of a line at
        once fail before anything runs.
      - A named parameter file gets none of the defaults that a fresh parameter file
        shows, so give every value that the operation needs, for example
        C(TARN Driver Options), C(NSCP Driver Options) and C(Driver Choice) when
        installing C(veldra). Every operation needs C(Admin Name and Context).
      - Only the parameters that the operation asks for are written into the file;
        installing asks for every label; uninstalling for C(Admin Name and Context)
        and C(Preferred Server); upgrading for C(Admin Name and Context) and the
        driver labels other than C(NSCP Driver Options). The others are left out,
        as the tool's own parameter file leaves them out, so one mapping serves
        every I(state).
      - Mutually exclusive with I(params_file). With neither, an empty parameter file
        is handed to the tool, which then reports what is missing.
    type: dict
  params_file:
    description:
      - Path on the host of an existing parameter file, handed to the tool with C(-f)
        as it stands.
      - Mutually exclusive with I(params).
    type: path
  admin_password:
    description:
      - The password of the administrator named by C(Admin Name and Context), handed
        to the tool on its standard input when it asks for it, and a second time when
        it asks again because a new tree is created.
      - Needed whenever an operation runs; a task that would run one without it
        fails before anything runs.
      - A password that C(tarncfg) would not take as typed fails before anything runs,
        namely an empty one, one with a blank, a line end or a NUL character in it, and one
        longer than 1023 bytes in UTF-8.
    type: str
  confirm_server_removal:
    description:
      - Answers yes to the questions that C(tarncfg) asks before it removes the
        directory server C(tarn), namely when the C(veldra) package is installed and
        when the server's plug-in asks before it removes the tree.
      - Whether a question will come cannot be known before the run, so while this
        is C(false), a task that would deconfigure C(tarn) fails before anything runs.
    type: bool
    default: false
  lock_timeout:
    description:
      - How many seconds the task waits for another task of this module on the same
        host to end, which holds the lock C(/run/lock/tarncfg.lock) while it asks,
        runs and asks again. When the time runs out, the task fails before anything
        runs. C(0) fails at once when the lock is held.
    type: int
    default: 600
attributes:
  check_mode:
    description: Can run in check mode and return changed status prediction without
      modifying target.
    support: full
    details: Only the queries run; the result tells which modules would change, and a task
      that the real run would refuse fails in check mode too.
  diff_mode:
    description: Will return details on what has changed (or possibly needs changing in
      check_mode), when in diff mode.
    support: none
  platform:
    description: Target OS/families that can be operated against.
    support: N/A
    platforms: posix
notes:
  - Runs as root (use C(become)); C(tarncfg) refuses any other user.
  - C(tarncfg) copies the parameter file to C(/etc/tarncfg.inp) at the end of every
    run that gets that far, failed runs included. The password is never written to a
    parameter file.
  - The password reaches C(tarncfg) on its standard input, never on a command line, so
    the process listing never shows it. The module keeps it out of its results, its log
    and every file it writes.
  - Two runs of C(tarncfg) at once on one host are not safe. The tasks of this module
    take turns through the lock C(/run/lock/tarncfg.lock), waiting at most
    I(lock_timeout) seconds; a C(tarncfg) started otherwise at the same time is not held
    back by it.
  - As with every module, Ansible's own copy of the task's arguments stays on the
    host when C(ANSIBLE_KEEP_REMOTE_FILES) is set; with pipelining it never reaches
    the disk.
  - A run can fail part-way; I(state) describes what is asked for, and the results
    C(before) and C(after) tell what changed.
  - C(tarncfg) runs in a session of its own, without a controlling terminal, so that
    nothing it runs can wait at the terminal of the play, in the C locale, whose
    questions the module knows, and with C(/usr/sbin:/usr/bin:/sbin:/bin) ahead of the
    caller's search path.
  - The module answers only the questions it expects, in the order the tool asks them,
    namely the password, its re-entry for a new tree, and the confirmations of
    I(confirm_server_removal). Any other question, such as a plug-in asking for a
    password itself, gets no answer (the tool's input ends there, so the question
    counts as declined or its read fails), and the task fails, naming the question.
  - A failure of the task's arguments that Ansible itself finds (an unknown option or
    choice, I(params) together with I(params_file)) returns only C(msg); every other
    failure returns every result below.
requirements:
  - C(tarncfg) installed on the host (in C(/usr/sbin) or on the search path).
  - Python 3.5 or later on the host.
author:
  - The tarncfg developers (@tarncfg)
'''

EXAMPLES = r'''
- name: Configure the server, the account and the sync modules
  tarn.directory.tarncfg:
    state: present
    admin_password: "{{ tarn_admin_password }}"
    params:
      Admin Name and Context: CN=admin.O=corp
      Tree Name: CORP_TREE
      Create TARN Tree: true
      Server Context: OU=servers.O=corp
      DB Files Dir: /var/tarn/dib
      WorkStation Context: OU=hosts.O=corp
      Partition Root: O=corp
      Create Partition: false
      OverWrite Flag: false
      TARN Driver Options: 1
      NSCP Driver Options: 1
      Driver Set Context: OU=drivers.O=corp
      Driver Set name: DriverSet
      Driver Choice: 1
  become: true

- name: Join a replica server to an existing tree
  tarn.directory.tarncfg:
    modules: [tarn]
    admin_password: "{{ tarn_admin_password }}"
    params:
      Admin Name and Context: CN=admin.O=corp
      Tree Name: CORP_TREE
      Create TARN Tree: false
      Server Context: OU=servers.O=corp
      IP Address: 192.0.2.10
  become: true

- name: Configure the account module from a parameter file kept on the host
  tarn.directory.tarncfg:
    modules: [pellam]
    params_file: /root/pellam.inp
    admin_password: "{{ tarn_admin_password }}"
  become: true

- name: Remove every module, the server included
  tarn.directory.tarncfg:
    state: absent
    confirm_server_removal: true
    admin_password: "{{ tarn_admin_password }}"
    params:
      Admin Name and Context: CN=admin.O=corp
  become: true

- name: Upgrade the configured modules once, after a package update
  tarn.directory.tarncfg:
    state: upgraded
    admin_password: "{{ tarn_admin_password }}"
    params:
      Admin Name and Context: CN=admin.O=corp
      TARN Driver Options: 1
      Driver Choice: 1
  when: tarn_packages_updated | default(false)
  become: true
'''

RETURN = r'''
changed:
  description:
    - Whether a module's state after the task differs from its state before; with
      I(state=upgraded), whether an upgrade ran. In check mode, whether it would.
  returned: always
  type: bool
before:
  description:
    - The state of each module in play before the task, by module name.
    - C(configured) or C(not configured), as C(tarncfg -q) answers; C(not installed)
      when the module's package is missing.
  returned: always
  type: dict
  sample: {"tarn": "not configured", "pellam": "not configured", "veldra": "not installed"}
after:
  description:
    - The state of each module in play after the task, asked again after the run.
    - In check mode, the state that the run would leave.
  returned: always
  type: dict
  sample: {"tarn": "configured", "pellam": "configured", "veldra": "not installed"}
cmd:
  description:
    - The C(tarncfg) operation that ran (in check mode, would run), with the private
      parameter file as its path during the run.
    - Empty when no operation was needed.
  returned: always
  type: list
  elements: str
  sample: ["/usr/sbin/tarncfg", "-install", "-m", "pellam", "-f",
           "/root/.ansible/tmp/tarncfg-x/tarncfg.inp"]
rc:
  description:
    - The exit status of the C(tarncfg) operation; 0 when none ran.
    - On a failed query, the exit status of the query; 127 when C(tarncfg) could not be
      started.
  returned: always
  type: int
  sample: 0
stderr_lines:
  description: The messages of C(tarncfg) (its standard error stream), line by line.
  returned: always
  type: list
  elements: str
  sample: ["Starting the service 'slpuasa'... Done."]
stdout_lines:
  description: The questions that C(tarncfg) asked (its standard output stream), line by
    line.
  returned: always
  type: list
  elements: str
  sample: []
msg:
  description: What the task did, or why it failed.
  returned: always
  type: str
  sample: "installed tarn, pellam"
'''

# pylint: disable=wrong-import-position
import errno
import fcntl
import os
import re
import selectors
import shutil
import signal
import stat
import subprocess
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes, to_text

# The modules in the order of tarncfg's own table.
MODULES = ('tarn', 'pellam', 'veldra')

# The fixed labels of the parameter file, the same in every locale, with the
# states whose operation asks for them.
LABELS = (
    ('Admin Name and Context',  ('present', 'absent', 'upgraded')),
    ('Tree Name',               ('present',)),
    ('Create TARN Tree',        ('present',)),
    ('Server Context',          ('present',)),
    ('IP Address',              ('present',)),
    ('DB Files Dir',            ('present',)),
    ('Preferred Server',        ('present', 'absent')),
    ('WorkStation Context',     ('present',)),
    ('Partition Root',          ('present',)),
    ('Create Partition',        ('present',)),
    ('OverWrite Flag',          ('present',)),
    ('TARN Driver Object Name', ('present', 'upgraded')),
    ('NSCP Driver Object Name', ('present', 'upgraded')),
    ('TARN Driver Options',     ('present', 'upgraded')),
    ('NSCP Driver Options',     ('present',)),
    ('Driver Set Context',      ('present', 'upgraded')),
    ('Driver Set name',         ('present', 'upgraded')),
    ('Driver Choice',           ('present', 'upgraded')),
)
LABEL_NAMES = [label for label, _ in LABELS]
ADMIN_LABEL = b'Admin Name and Context'
NEW_TREE_LABEL = b'Create TARN Tree'

CONFIGURED = 'configured'
NOT_CONFIGURED = 'not configured'
NOT_INSTALLED = 'not installed'
NOT_LOADABLE = 'not loadable'

# One row per state: the operation, the module state it works on, the state
# it leaves, and the verb for the summary.
OPERATIONS = {
    'present': ('-install', NOT_CONFIGURED, CONFIGURED, 'install'),
    'absent': ('-uninstall', CONFIGURED, NOT_CONFIGURED, 'uninstall'),
    'upgraded': ('-upgrade', CONFIGURED, CONFIGURED, 'upgrade'),
}

# What tarncfg prints first when -q names a module whose package is missing:
# its usage text, here in the C locale the tool runs in.
USAGE_HEAD = 'tarncfg: Usage:'

# tarncfg reads its parameter file in pieces of at most 6143 bytes: a longer
# line would reach it as several lines, the later ones read as lines of
# their own. A password is read into 1024 bytes with its end, so at most
# 1023 bytes of it.
LINE_BYTES_MAX = 6143
PASSWORD_BYTES_MAX = 1023

# The system folders come first on the tool's search path: without them the
# tool's package query finds no rpm and a configured host looks empty.
SYSTEM_PATH = '/usr/sbin:/usr/bin:/sbin:/bin'

# Held while the module asks, runs and asks again: a second task on the host
# waits for it, then finds the modules as the first left them.
LOCK_FILE = '/run/lock/tarncfg.lock'

# The status given when tarncfg could not be started at all, as a shell does.
NOT_STARTED = 127

# The questions that tarncfg asks on its standard input when it has no
# terminal, worded as in the C locale: each is the end of the line shown
# last on one of its streams, and the tool waits for one line after it.
QUESTIONS = (
    ('re-entry', re.compile(rb'Re-enter the password for (.*):\Z', re.S)),
    ('password', re.compile(rb'Enter the password for (.*):\Z', re.S)),
    ('yes/no', re.compile(rb'(.*) \(y/n\):\Z', re.S)),
)
PASSWORD_PROMPT = b'Enter the password for %s:'
REENTRY_PROMPT = b'Re-enter the password for %s:'

# The two questions before the server is removed, which
# confirm_server_removal answers with yes.
REMOVAL_QUESTIONS = (
    b'Veldra has been configured on this machine. Removal of server would cripple the '
    b'functioning of Veldra. Proceed with removal of server?',
    b'Proceed with removal of server? ',
)


def lines(text):
    return text.splitlines()


def said(text_lines):
    """The messages of a run in one line, for msg."""
    return ' '.join(line.strip() for line in text_lines if line.strip())


def fail(module, result, msg, **changes):
    failed = dict(result, **changes)
    failed['msg'] = msg
    module.fail_json(**failed)


def summary(verb, names):
    return '%s %s' % ({'install': 'installed', 'uninstall': 'uninstalled',
                       'upgrade': 'upgraded'}[verb], ', '.join(names))


# ---- what the task asks for, judged before anything runs ----

def value_text(module, result, label, value):
    """The text of one parameter value as the file holds it."""
    if isinstance(value, bool):
        text = 'YES' if value else 'NO'
    elif isinstance(value, (int, float)):
        text = str(value)
    elif isinstance(value, str):
        text = value.strip(' \t')
    else:
        fail(module, result, 'parameter %r: the value must be a text, a number or a boolean'
             % label)
    if text == '':
        fail(module, result, 'parameter %r: the value is empty; leave the parameter out instead'
             % label)
    if '\n' in text or '\r' in text:
        fail(module, result, 'parameter %r: the value spans lines' % label)
    if '\0' in text:
        fail(module, result, 'parameter %r: the value holds a NUL character, and tarncfg would '
             'read only what comes before it' % label)
    if text.startswith('*****'):
        fail(module, result, 'parameter %r: a value starting with five asterisks '
             'stands for no value in the parameter file' % label)
    line = to_bytes('%s:%s\n' % (label, text), errors='surrogate_or_strict')
    if len(line) > LINE_BYTES_MAX:
        fail(module, result, 'parameter %r: its line in the parameter file is %d bytes long, '
             'and tarncfg reads at most %d bytes of a line at once'
             % (label, len(line), LINE_BYTES_MAX))
    return line


def param_lines(module, result, params, state):
    """The value lines of the parameter file for the state, in label order;
    a value that cannot be written fails the task with the result so far."""
    written = []
    for label, value in params.items():
        if label not in LABEL_NAMES:
            fail(module, result, 'unknown parameter label %r; the labels are: %s'
                 % (label, ', '.join(LABEL_NAMES)))
        if value is None:
            continue
        line = value_text(module, result, label, value)
        # tarncfg stores every line it knows, asked or not, and hands the
        # values on to the plug-ins: write only what the operation asks for.
        index = LABEL_NAMES.index(label)
        if state in LABELS[index][1]:
            written.append((index, line))
    return [line for _, line in sorted(written)]


def password_line(module, result, password):
    """The password as one line of the tool's standard input; None without
    one. A password that the tool would not take as typed fails the task."""
    if password is None:
        return None
    if password == '':
        fail(module, result, 'admin_password is empty, and tarncfg takes no empty password')
    if '\n' in password or '\0' in password:
        fail(module, result, 'admin_password holds a line end or a NUL character, which '
             'cannot reach tarncfg as one line')
    if ' ' in password:
        fail(module, result, 'admin_password holds a blank, and tarncfg refuses a password '
             'with a blank in it')
    text = to_bytes(password, errors='surrogate_or_strict')
    if len(text) > PASSWORD_BYTES_MAX:
        fail(module, result, 'admin_password is %d bytes long, and tarncfg takes at most %d'
             % (len(text), PASSWORD_BYTES_MAX))
    return text + b'\n'


def file_value(content, label):
    """The value that tarncfg takes for label from a parameter file's
    content, by the rules of its reader: the last line naming it wins."""
    found = None
    for line in content.split(b'\n'):
        if line == b'' or line[:1] in (b'#', b' ', b'\t', b'\v', b'\f', b'\r'):
            continue
        name, colon, value = line.partition(b':')
        value = value.lstrip(b' \t')
        if not colon or value == b'' or value.startswith(b'*****'):
            continue
        if name.split(b'(', 1)[0] == label:
            found = value.rstrip(b' \t')
    return found


def read_task(module, result):
    """The options judged without the host: a record of what to do."""
    state = module.params['state']
    requested = module.params['modules']
    task = dict(
        state=state,
        operation=OPERATIONS[state],
        requested=requested,
        in_play=[m for m in MODULES if requested is None or m in requested],
        params_file=module.params['params_file'],
        confirmed=module.params['confirm_server_removal'],
        lock_timeout=module.params['lock_timeout'],
    )
    task['content'] = b''.join(param_lines(module, result, module.params['params'] or {},
                                           state))
    task['password'] = password_line(module, result, module.params['admin_password'])
    if task['lock_timeout'] < 0:
        fail(module, result, 'lock_timeout must not be negative')
    if task['params_file'] is not None:
        task['params_file'] = os.path.abspath(task['params_file'])
        try:
            # a FIFO or a device in its place is refused without a wait
            fd = os.open(task['params_file'], os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY |
                         os.O_CLOEXEC)
            with os.fdopen(fd, 'rb') as f:
                if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
                    raise OSError(errno.EINVAL, 'not a file')
                task['content'] = f.read()
        except OSError:
            fail(module, result, 'params_file %s does not exist or is not a file'
                 % task['params_file'])
    if os.getuid() != 0:
        fail(module, result, 'tarncfg runs only as root: use become')
    task['environ'] = tool_environ()
    task['tool'] = shutil.which('tarncfg', path=task['environ']['PATH'])
    if task['tool'] is None:
        fail(module, result, 'tarncfg is not installed: it is not in %s'
             % task['environ']['PATH'], rc=NOT_STARTED)
    return task


# ---- the host: its lock and the tool ----

def tool_environ():
    """The tool's environment: the C locale, whose questions the module
    knows, and the system folders ahead of the caller's search path."""
    environ = dict(os.environ, LC_ALL='C', LANGUAGE='')
    caller = os.environ.get('PATH', '')
    environ['PATH'] = SYSTEM_PATH + (':' + caller if caller else '')
    return environ


def expired(_signum, _frame):
    raise TimeoutError(errno.ETIMEDOUT, os.strerror(errno.ETIMEDOUT))


def take_lock(module, result, seconds):
    """Holds the host's lock for the rest of the task (the descriptor is
    closed with the process, never handed to the tool), waiting for it at
    most seconds; on /run/lock, where anyone may create files, only a
    regular file of root's counts."""
    try:
        fd = os.open(LOCK_FILE, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK |
                     os.O_CLOEXEC, 0o600)
    except OSError as e:
        fail(module, result, 'cannot open the lock file %s: %s' % (LOCK_FILE, e.strerror))
    st = os.fstat(fd)
    if not stat.S_ISREG(st.st_mode) or st.st_uid != 0:
        fail(module, result, 'the lock file %s is not a regular file of root' % LOCK_FILE)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return fd
    except BlockingIOError:
        pass
    previous = signal.signal(signal.SIGALRM, expired)
    try:
        if seconds == 0:
            raise TimeoutError(errno.ETIMEDOUT, os.strerror(errno.ETIMEDOUT))
        signal.alarm(seconds)
        fcntl.flock(fd, fcntl.LOCK_EX)
    except TimeoutError:
        fail(module, result, 'another tarncfg task holds the lock %s, and it was not released '
             'within %d seconds (lock_timeout): two runs of tarncfg at once are not safe'
             % (LOCK_FILE, seconds))
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)
    return fd


def start_tool(module, task, result, args, answers):
    """The tool started in a session of its own, so without a controlling
    terminal: a play started from a shell, or run through ssh -tt, would
    otherwise let a plug-in's password prompt open /dev/tty and wait there
    for ever. Without answers its standard input is the module's own,
    which is at its end (see no_input)."""
    process = None
    try:
        # the caller reads and waits for it
        process = subprocess.Popen(  # pylint: disable=consider-using-with
            args, stdin=subprocess.PIPE if answers else None,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=task['environ'],
            start_new_session=True)
    except OSError as e:
        fail(module, result, 'cannot start %s: %s' % (args[0], e.strerror), rc=NOT_STARTED)
    return process


def query(module, task, name, result):
    """The module's state, with the query's status and messages. A status
    that is no answer fails the task with what the result holds so far."""
    process = start_tool(module, task, result, [task['tool'], '-q', name], False)
    out, err_bytes = process.communicate()
    out, err = (to_text(data, errors='surrogate_or_replace') for data in (out, err_bytes))
    rc = process.returncode
    messages = lines(err)
    for line in err_bytes.splitlines():
        question = asked(line)
        if question is not None:
            fail(module, result, 'tarncfg -q %s asked %r, which the module does not answer; '
                 'it got no answer' % (name, to_text(line[question[2]:],
                                                     errors='surrogate_or_replace')),
                 rc=rc, stderr_lines=messages, stdout_lines=lines(out))
    if rc not in (0, 1):
        fail(module, result, 'tarncfg -q %s ended with exit status %d' % (name, rc),
             rc=rc, stderr_lines=messages, stdout_lines=lines(out))
    if rc == 0:
        return CONFIGURED, rc, messages
    if not err.strip():
        return NOT_CONFIGURED, rc, messages
    if messages[0].strip() == USAGE_HEAD:
        return NOT_INSTALLED, rc, messages
    return NOT_LOADABLE, rc, messages


def no_input():
    """Puts the module's standard input, which has served for its
    arguments, at its end for good. The queries inherit it: a prompt there
    fails at once instead of waiting for a line that never comes."""
    fd = os.open(os.devnull, os.O_RDONLY)
    if fd != 0:
        os.dup2(fd, 0)
        os.close(fd)


def write_params(folder, content):
    path = os.path.join(folder, 'tarncfg.inp')
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                 0o600)
    with os.fdopen(fd, 'wb') as f:
        f.write(b'# Parameters from the tarn.directory.tarncfg Ansible module\n' + content)
    return path


# ---- the dialogue with the tool ----

def dialogue_steps(task, targets):
    """The questions that the run may ask, in their order, each with its
    answer: the password, its re-entry for a new tree, and the two
    confirmations before the server's removal. A question that is not the
    next one of these gets no answer."""
    admin = file_value(task['content'], ADMIN_LABEL)
    new_tree = file_value(task['content'], NEW_TREE_LABEL)
    steps = [('password', admin, task['password'])]
    # the tool upper-cases the value in ASCII alone, as bytes.upper() does
    new_tree = new_tree.upper() if new_tree is not None else None
    if task['state'] == 'present' and 'tarn' in targets and new_tree == b'YES':
        steps.append(('re-entry', admin, task['password']))
    if task['state'] == 'absent' and 'tarn' in targets and task['confirmed']:
        steps += [('yes/no', None, b'y\n')] * 2
    return steps


def asked(text):
    """The question that ends a stream's text: (kind, subject, start), or
    None when the text ends in anything else."""
    for kind, form in QUESTIONS:
        found = form.search(text)
        if found:
            return kind, found.group(1), found.start()
    return None


def answer(step, kind, subject, shown):
    """The answer of step to a question, None when the step does not answer
    it, or '' while the question may still be coming in."""
    want, name, reply = step
    if kind != want:
        return None
    if kind == 'yes/no':
        return reply if subject in REMOVAL_QUESTIONS else None
    if name is None or subject == name:
        return reply
    prompt = (PASSWORD_PROMPT if kind == 'password' else REENTRY_PROMPT) % name
    return b'' if prompt.startswith(shown) else None


def converse(process, steps):
    """Reads the tool's two streams to their end and answers each question
    that is the next step, on its standard input; a question that is not
    gets none, as the input is closed then, and so is each one after it.
    Returns the streams' bytes and the questions left unanswered."""
    streams = {process.stdout: [b'', 0], process.stderr: [b'', 0]}
    unanswered = []
    selector = selectors.DefaultSelector()
    for stream in streams:
        os.set_blocking(stream.fileno(), False)
        selector.register(stream, selectors.EVENT_READ)

    def read(stream):
        try:
            chunk = os.read(stream.fileno(), 65536)
        except BlockingIOError:
            return False
        if not chunk:
            selector.unregister(stream)
            return False
        text = streams[stream]
        text[0] += chunk
        # a question on a finished line was not waited at: the input had ended
        while b'\n' in text[0][text[1]:]:
            end = text[0].index(b'\n', text[1])
            question = asked(text[0][text[1]:end])
            if question is not None:
                unanswered.append(to_text(text[0][text[1] + question[2]:end],
                                          errors='surrogate_or_replace'))
            text[1] = end + 1
        line = text[0][text[1]:]
        question = asked(line)
        if question is None:
            return True
        kind, subject, start = question
        given = answer(steps[0], kind, subject, line[start:]) if steps and \
            not process.stdin.closed else None
        if given == b'':
            return True
        text[1] = len(text[0])
        if given is None:
            unanswered.append(to_text(line[start:], errors='surrogate_or_replace'))
            if not process.stdin.closed:
                process.stdin.close()
            return True
        steps.pop(0)
        try:
            os.write(process.stdin.fileno(), given)
        except BrokenPipeError:
            pass
        if not steps:
            process.stdin.close()
        return True

    # the streams end with the tool, or, when a program that it started
    # keeps them open, are read to what they hold once it has ended
    while selector.get_map():
        for key, _ in selector.select(timeout=1):
            read(key.fileobj)
        if process.poll() is not None:
            for stream in list(selector.get_map().values()):
                while stream.fileobj in streams and read(stream.fileobj):
                    pass
            break
    selector.close()
    if not process.stdin.closed:
        process.stdin.close()
    process.wait()
    return streams[process.stdout][0], streams[process.stderr][0], unanswered


# ---- plan, refuse, run, verify ----

def plan(module, task, result):
    """The state of each module in play, and the modules to work on."""
    requested = task['requested']
    before = result['before']
    for name in task['in_play']:
        before[name], rc, messages = query(module, task, name, result)
        if before[name] == NOT_INSTALLED and requested is None:
            continue
        if before[name] in (NOT_INSTALLED, NOT_LOADABLE):
            reason = ('its package is not installed' if before[name] == NOT_INSTALLED
                      else 'its plug-in does not load')
            fail(module, result, 'tarncfg cannot work on the module %s on this host: %s'
                 % (name, reason), after=dict(before), rc=rc, stderr_lines=messages)
    result['after'] = dict(before)
    from_state = task['operation'][1]
    return [m for m in task['in_play'] if before[m] == from_state]


def refuse(module, task, targets, result):
    """Fails the task, before any operation runs and in check mode as well,
    when the run could not do what it is asked."""
    state, verb = task['state'], task['operation'][3]
    if task['password'] is None:
        fail(module, result, 'admin_password is needed to %s %s' % (verb, ', '.join(targets)))
    if state == 'absent' and 'tarn' in targets and not task['confirmed']:
        fail(module, result, 'deconfiguring the tarn server needs confirm_server_removal: true '
             '(tarncfg may ask for a confirmation before it removes the server)')
    if state == 'present' and 'veldra' in targets and 'tarn' not in targets:
        # tarncfg installs nothing at all then, also not the other modules named
        server = result['before'].get('tarn') or query(module, task, 'tarn', result)[0]
        if server == NOT_CONFIGURED:
            fail(module, result, 'veldra needs the tarn server configured on this host, '
                 'and tarn is not configured: put tarn in modules')
        if server != CONFIGURED:
            fail(module, result, 'veldra needs the tarn server configured on this host, '
                 'and the server cannot be configured here: its package is not installed '
                 'or its plug-in does not load')


def operation_args(task, targets, params_file):
    args = [task['tool'], task['operation'][0]]
    for name in targets:
        args += ['-m', name]
    return args + ['-f', params_file]


def run(module, task, targets, result):
    """One run of the tool for the targets, with the parameters in a
    private file unless the task names its own."""
    folder = None
    try:
        params_file = task['params_file']
        if params_file is None:
            folder = tempfile.mkdtemp(prefix='tarncfg-', dir=module.tmpdir)
            params_file = write_params(folder, task['content'])
        args = operation_args(task, targets, params_file)
        result['cmd'] = args
        process = start_tool(module, task, result, args, True)
        out, err, unanswered = converse(process, dialogue_steps(task, targets))
    finally:
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)
    result['rc'] = process.returncode
    result['stderr_lines'] = lines(to_text(err, errors='surrogate_or_replace'))
    result['stdout_lines'] = lines(to_text(out, errors='surrogate_or_replace'))
    return unanswered


def verify(module, task, targets, unanswered, result):
    """The states after the run, asked and never assumed; the task fails
    when the run failed, asked what it could not be answered, or left a
    module short of the state asked for."""
    option, _, to_state, verb = task['operation']
    before = result['before']
    for name in task['in_play']:
        if before[name] != NOT_INSTALLED:
            result['after'][name] = query(module, task, name, result)[0]
    result['changed'] = task['state'] == 'upgraded' or result['after'] != before
    rc = result['rc']
    messages = said(result['stderr_lines'])
    missed = [m for m in targets if result['after'][m] != to_state]
    if unanswered:
        msg = ('tarncfg %s asked %r, which the module does not answer; it got no answer, '
               'and the run ended with exit status %d' % (option, unanswered[0], rc))
    elif rc != 0:
        msg = 'tarncfg %s ended with exit status %d' % (option, rc)
    elif missed:
        msg = 'tarncfg %s ended with exit status 0, but it left %s' % (
            option, ', '.join('%s %s' % (m, result['after'][m]) for m in missed))
    else:
        result['msg'] = summary(verb, targets)
        module.exit_json(**result)
    fail(module, result, msg + ': ' + messages if messages else msg)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            state=dict(type='str', default='present', choices=list(OPERATIONS)),
            modules=dict(type='list', elements='str', choices=list(MODULES)),
            params=dict(type='dict'),
            params_file=dict(type='path'),
            admin_password=dict(type='str', no_log=True),
            confirm_server_removal=dict(type='bool', default=False),
            lock_timeout=dict(type='int', default=600),
        ),
        mutually_exclusive=[('params', 'params_file')],
        supports_check_mode=True,
    )
    no_input()
    result = dict(changed=False, before={}, after={}, cmd=[], rc=0,
                  stderr_lines=[], stdout_lines=[], msg='')
    task = read_task(module, result)
    take_lock(module, result, task['lock_timeout'])
    targets = plan(module, task, result)
    verb = task['operation'][3]
    if not targets:
        result['msg'] = 'nothing to %s' % verb
        module.exit_json(**result)
    refuse(module, task, targets, result)

    if module.check_mode:
        for name in targets:
            result['after'][name] = task['operation'][2]
        result['changed'] = True
        result['cmd'] = operation_args(task, targets,
                                       task['params_file'] or '(private parameter file)')
        result['msg'] = 'would %s %s' % (verb, ', '.join(targets))
        module.exit_json(**result)

    unanswered = run(module, task, targets, result)
    verify(module, task, targets, unanswered, result)


if __name__ == '__main__':
    main()
