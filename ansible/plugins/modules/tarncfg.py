#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 The tarncfg developers
# Apache License 2.0 (see LICENSE or https://www.apache.org/licenses/LICENSE-2.0)
# SPDX-License-Identifier: Apache-2.0
# Drives tarncfg on a TARN directory host: asks each module's configured
# state with tarncfg -q and runs one install, uninstall or upgrade for exactly
# the modules whose state differs from the one asked for; the forms and the
# check of the parameters come from tarnctl, the stored values from tarnconf.

# The documentation below makes up a third of the file.
# pylint: disable=too-many-lines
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
  - Without an operation to run, the module runs nothing but the queries (C(tarncfg -q),
    C(tarnctl template), C(tarnconf list), none of which changes the host) and reports
    no change.
options:
  state:
    description:
      - C(present) configures the modules in play that are not configured.
        A module that is configured already is left alone when its stored values are
        the ones asked for (see I(reconfigure)); C(tarncfg -install) would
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
      - Labels are matched exactly, with case. The labels are those of the forms that
        C(tarnctl template --json) shows on the host; the module keeps no list of its
        own. On a host where the packages of all three modules are installed, none is
        configured and no tree is stored, the install form shows every row, and a
        label that it does not know fails before any operation runs. On other hosts
        the rows of a configured server or of a missing package cannot be shown, and
        a label outside the forms that can be shown is left out of the file
        unchecked.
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
      - Only the parameters that the operation asks for are written into the file,
        namely the rows of the form that C(tarnctl template --json) shows for the
        operation and the modules it works on, in the form's order. The others are
        left out, as the tool's own parameter file leaves them out, so one mapping
        serves every I(state).
      - With I(state=present), the values of the labels that the configuration store
        keeps are compared with the host's, for the modules in play that are
        configured (see I(reconfigure)). These are C(Tree Name) (for every module),
        C(Server Context) and C(DB Files Dir) (the server C(tarn)), C(Partition Root)
        and C(Preferred Server) (the account module C(pellam)), read with
        C(tarnconf list), each where the store holds it (C(Tree Name) is kept by the
        server, so a host with the account module alone holds none). The other labels
        have no stored value, so a difference in them cannot be seen and does not
        count.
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
  reconfigure:
    description:
      - What I(state=present) does with a configured module whose stored values (see
        I(params)) differ from the ones asked for.
      - C(false) fails the task before anything runs, with a message that lists each
        such label with its wanted and its current value.
      - C(true) deconfigures the modules concerned and configures them again with the
        values asked for, in one C(tarncfg -uninstall) and one C(tarncfg -install);
        a difference in C(Tree Name) concerns every configured module in play, and
        the server takes the configured C(veldra) module with it. Reconfiguring the
        server C(tarn) needs I(confirm_server_removal). The values are read again
        after the run, and the task fails when they still differ.
      - Only the values given in I(params) are compared; with I(params_file), none are.
      - In check mode, the uninstall's parameters are tested with C(tarnctl check);
        the install's cannot be, as its form only exists once the modules are gone.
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
    details: Only the queries run, and C(tarnctl check --json) tests the parameters in
      the file that the run would hand over, as C(tarncfg) tests them; the first value
      that fails fails the task with the tool's message. The result tells which
      modules would change, and a task that the real run would refuse (values that
      differ without I(reconfigure) included) fails in check mode too.
  diff_mode:
    description: Will return details on what has changed (or possibly needs changing in
      check_mode), when in diff mode.
    support: full
    details: The state of each module in play, and each compared value (see I(params)),
      before and after.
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
  - C(tarncfg), C(tarnctl) and C(tarnconf) installed on the host (in C(/usr/sbin) or
    on the search path), as the C(tarncfg) package installs them.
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

- name: Move the account module to another partition, setting it up again
  tarn.directory.tarncfg:
    modules: [pellam]
    reconfigure: true
    admin_password: "{{ tarn_admin_password }}"
    params:
      Admin Name and Context: CN=admin.O=corp
      WorkStation Context: OU=hosts.O=corp
      Partition Root: OU=east.O=corp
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
diff:
  description:
    - In diff mode, each module's state (C(modules)) and each value that was compared
      with the host's (C(values), by label), before and after the task. In check
      mode, after is what the run would leave. The password is never among them.
  returned: in diff mode
  type: dict
  sample: {"before": {"modules": {"pellam": "configured"}, "values": {"Partition Root": "O=corp"}},
           "after": {"modules": {"pellam": "configured"},
                     "values": {"Partition Root": "OU=east.O=corp"}}}
msg:
  description: What the task did, or why it failed.
  returned: always
  type: str
  sample: "installed tarn, pellam"
'''

# pylint: disable=wrong-import-position
import errno
import fcntl
import json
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

# The labels whose value the configuration store keeps once the module that
# owns the row is configured, with the key and that module ('common': the
# row of every module): the values that can drift. The install rows with a
# key of the tool's parameter tables, in their order.
STORED = (
    ('Tree Name',        'ktl.base.tree-name',        'common'),
    ('Server Context',   'ktl.tarn.server-context',   'tarn'),
    ('DB Files Dir',     'ktl.tarn.dibdir',           'tarn'),
    ('Partition Root',   'ktl.pellam.base-name',      'pellam'),
    ('Preferred Server', 'ktl.tarn.preferred-server', 'pellam'),
)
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


def param_lines(module, result, params):
    """The value line of each parameter, by label, in the task's order; a
    value that cannot be written fails the task with the result so far.
    Which of them the file gets is the tool's form's to say (form_content)."""
    written = {}
    for label, value in params.items():
        if value is not None:
            written[label] = value_text(module, result, label, value)
    return written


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
    task['lines'] = param_lines(module, result, module.params['params'] or {})
    task['content'] = b''
    task['reconfigure'] = module.params['reconfigure']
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
    # the tool's companions, from the same package
    for name in ('tarnctl', 'tarnconf'):
        task[name] = shutil.which(name, path=task['environ']['PATH'])
        if task[name] is None:
            fail(module, result, '%s is not installed: it is not in %s'
                 % (name, task['environ']['PATH']), rc=NOT_STARTED)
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

def dialogue_steps(task, state, content, targets):
    """The questions that the run may ask, in their order, each with its
    answer: the password, its re-entry for a new tree, and the two
    confirmations before the server's removal. A question that is not the
    next one of these gets no answer."""
    admin = file_value(content, ADMIN_LABEL)
    new_tree = file_value(content, NEW_TREE_LABEL)
    steps = [('password', admin, task['password'])]
    # the tool upper-cases the value in ASCII alone, as bytes.upper() does
    new_tree = new_tree.upper() if new_tree is not None else None
    if state == 'present' and 'tarn' in targets and new_tree == b'YES':
        steps.append(('re-entry', admin, task['password']))
    if state == 'absent' and 'tarn' in targets and task['confirmed']:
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


def operation_args(task, state, targets, params_file):
    args = [task['tool'], OPERATIONS[state][0]]
    for name in targets:
        args += ['-m', name]
    return args + ['-f', params_file]


def private_file(module, task, content):
    """A private folder with the parameter file in it: (folder, path), or
    (None, params_file) when the task names its own file."""
    if task['params_file'] is not None:
        return None, task['params_file']
    folder = tempfile.mkdtemp(prefix='tarncfg-', dir=module.tmpdir)
    return folder, write_params(folder, content)


def run(module, task, state, targets, result):
    """One run of the tool for the targets, with the parameters in a
    private file unless the task names its own."""
    content = form_content(module, task, state, targets, result)
    folder = None
    try:
        folder, params_file = private_file(module, task, content)
        args = operation_args(task, state, targets, params_file)
        result['cmd'] = args
        process = start_tool(module, task, result, args, True)
        out, err, unanswered = converse(process,
                                        dialogue_steps(task, state, content, targets))
    finally:
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)
    result['rc'] = process.returncode
    result['stderr_lines'] = lines(to_text(err, errors='surrogate_or_replace'))
    result['stdout_lines'] = lines(to_text(out, errors='surrogate_or_replace'))
    return unanswered


def verify(module, task, state, targets, unanswered, result):
    """The states after the run, asked and never assumed; the task fails
    when the run failed, asked what it could not be answered, or left a
    module short of the state asked for. Returns when the run did it."""
    option, _, to_state, _ = OPERATIONS[state]
    before = result['before']
    for name in task['in_play']:
        if before[name] != NOT_INSTALLED:
            result['after'][name] = query(module, task, name, result)[0]
    result['changed'] = result['changed'] or task['state'] == 'upgraded' or \
        result['after'] != before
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
        return
    fail(module, result, msg + ': ' + messages if messages else msg)


# ---- the tool's forms, its check, and the values the host holds ----

def helper(module, task, result, args):
    """A run of tarnctl or tarnconf, which change nothing: its status, its
    output and its messages."""
    process = start_tool(module, task, result, args, False)
    out, err = process.communicate()
    return (process.returncode, to_text(out, errors='surrogate_or_replace'),
            lines(to_text(err, errors='surrogate_or_replace')))


def helper_json(module, result, args, rc):
    """The JSON answer of tarnctl; a run that gave none fails the task."""
    name = ' '.join(os.path.basename(a) for a in args[:2])
    try:
        return json.loads(rc[1])
    except ValueError:
        msg = '%s ended with exit status %d' % (name, rc[0])
        fail(module, result, msg + (': ' + said(rc[2]) if said(rc[2]) else ''),
             stderr_lines=rc[2])
    return None


def tarnctl_args(task, command, state, targets):
    """tarnctl's command line for the state's operation on the targets, with
    its answer in JSON."""
    args = [task['tarnctl'], command, '-' + OPERATIONS[state][0], '--json']
    for name in targets:
        args += ['-m', name]
    return args


def tool_form(module, task, result, state, targets):
    """The form that tarncfg would write for the state's operation and the
    targets (None: the modules that its scan takes), as tarnctl template
    --json shows it: (form, None), or (None, the tool's message) when the
    run would write no form."""
    args = tarnctl_args(task, 'template', state, targets or ())
    ran = helper(module, task, result, args)
    if ran[0] == 1 and not ran[1]:
        return None, said(ran[2])
    return helper_json(module, result, args, ran), None


def check_labels(module, task, result):
    """Refuses a label that the tool's forms do not know. On a host with
    every module's package installed, nothing configured and no tree, the
    install form shows every row of every module; on other hosts the rows
    of a configured server, or of a module whose package is missing, cannot
    be shown, and a label outside the forms that can be is left out of the
    file, unchecked."""
    if not task['lines']:
        return
    shown = tool_form(module, task, result, 'present', None)[0] or {'modules': [], 'rows': []}
    labels = [row['label'] for row in shown['rows']]
    known = set(labels) | {label for label, _, _ in STORED}
    if 'Tree Name' not in labels or tuple(shown['modules']) != MODULES:
        return
    for label in task['lines']:
        if label not in known:
            fail(module, result, 'unknown parameter label %r; the labels are: %s'
                 % (label, ', '.join(labels)))


def form_content(module, task, state, targets, result):
    """The value lines of the parameter file for a run: those of the rows
    that the tool's form for it shows, in the form's order (the tool keeps
    every line it knows, asked or not, and hands the values on to the
    plug-ins). A run that would write no form fails the task."""
    if task['params_file'] is not None:
        return task['content']
    shown, message = tool_form(module, task, result, state, targets)
    if shown is None:
        fail(module, result, 'tarncfg %s would stop before it reads the parameters%s'
             % (OPERATIONS[state][0], ': ' + message if message else ''))
    return b''.join(task['lines'][row['label']] for row in shown['rows']
                    if row['label'] in task['lines'])


def check_values(module, task, state, targets, result):
    """Check mode: the parameters, in the file the run would hand over,
    tested by tarnctl check as the tool tests them; the first value that
    fails fails the task with the tool's message."""
    content = form_content(module, task, state, targets, result)
    folder = None
    try:
        folder, params_file = private_file(module, task, content)
        args = tarnctl_args(task, 'check', state, targets)
        ran = helper(module, task, result, args + [params_file])
    finally:
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)
    if ran[0] == 1 and not ran[1]:
        fail(module, result, 'tarncfg %s would stop before it reads the parameters: %s'
             % (OPERATIONS[state][0], said(ran[2])), stderr_lines=ran[2])
    checked = helper_json(module, result, args, ran)
    if not checked.get('valid'):
        errors = checked.get('errors') or [{}]
        fail(module, result, errors[0].get('message') or 'the parameters do not pass',
             stderr_lines=lines(errors[0].get('message') or ''))


def stored_values(module, task, result):
    """The configuration store's settings, as tarnconf list shows them."""
    ran = helper(module, task, result, [task['tarnconf'], 'list'])
    if ran[0] != 0:
        fail(module, result, 'tarnconf list ended with exit status %d: %s'
             % (ran[0], said(ran[2])), stderr_lines=ran[2])
    values = {}
    for line in lines(ran[1]):
        key, equals, value = line.partition('=')
        if equals:
            values[key] = value
    return values


def wanted_text(task, label):
    line = task['lines'][label]
    return to_text(line[len(to_bytes(label)) + 1:-1], errors='surrogate_or_replace')


def compare(module, task, result):
    """The labels with a stored value that the task gives, for the modules
    in play that are configured: ({label: (wanted, current)} of those that
    differ, {label: current} of every one compared, and the modules that
    each difference concerns)."""
    configured = [m for m in task['in_play'] if result['before'][m] == CONFIGURED]
    compared = [(label, key, owner) for label, key, owner in STORED if label in task['lines']
                and (owner in configured or (owner == 'common' and configured))]
    if not compared:
        return {}, {}, []
    values = stored_values(module, task, result)
    current, differ, concerned = {}, {}, set()
    for label, key, owner in compared:
        # a key that the store does not hold here (the tree's name on a
        # host without the server) is no value to compare with
        if key not in values:
            continue
        current[label] = values[key]
        wanted = wanted_text(task, label)
        if current[label] != wanted:
            differ[label] = (wanted, current[label])
            concerned.update(configured if owner == 'common' else [owner])
    # the sync drivers live on the server: they are set up again with it
    if 'tarn' in concerned and 'veldra' in configured:
        concerned.add('veldra')
    return differ, current, [m for m in MODULES if m in concerned]


def drift_text(differ):
    return '; '.join('%r: wanted %r, current %r' % (label, wanted, now)
                     for label, (wanted, now) in differ.items())


def set_diff(module, task, result, current):
    """Diff mode: each module's state and each compared value, before and
    after."""
    if not module._diff:  # pylint: disable=protected-access
        return
    after_values = {}
    for label, now in current.items():
        wanted = wanted_text(task, label)
        after_values[label] = wanted if task['reconfigure'] or now == wanted else now
    result['diff'] = {'before': {'modules': dict(result['before']), 'values': current},
                      'after': {'modules': dict(result['after']), 'values': after_values}}


def reconfigure(module, task, targets, redo, result):
    """Refuses what the run of a reconfiguration could not do, as refuse
    does for one operation: the password, and the confirmation when the
    server is among the modules set up again."""
    if task['password'] is None:
        fail(module, result, 'admin_password is needed to reconfigure %s' % ', '.join(redo))
    if 'tarn' in redo and not task['confirmed']:
        fail(module, result, 'reconfiguring the tarn server removes it first, which needs '
             'confirm_server_removal: true')
    return [m for m in MODULES if m in targets or m in redo]


def main():
    module = AnsibleModule(
        argument_spec=dict(
            state=dict(type='str', default='present', choices=list(OPERATIONS)),
            modules=dict(type='list', elements='str', choices=list(MODULES)),
            params=dict(type='dict'),
            params_file=dict(type='path'),
            admin_password=dict(type='str', no_log=True),
            confirm_server_removal=dict(type='bool', default=False),
            reconfigure=dict(type='bool', default=False),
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
    check_labels(module, task, result)
    state, verb = task['state'], task['operation'][3]
    differ, current, redo = {}, {}, []
    if state == 'present':
        differ, current, redo = compare(module, task, result)
    set_diff(module, task, result, current)
    if differ and not task['reconfigure']:
        fail(module, result, 'the host holds other values than the task asks for (reconfigure: '
             'true sets the modules up again with them): ' + drift_text(differ))
    if not targets and not redo:
        result['msg'] = 'nothing to %s' % verb
        module.exit_json(**result)
    if targets:
        refuse(module, task, targets, result)
    installs = reconfigure(module, task, targets, redo, result) if redo else targets

    if module.check_mode:
        if redo:
            check_values(module, task, 'absent', redo, result)
        else:
            check_values(module, task, state, targets, result)
        for name in installs:
            result['after'][name] = task['operation'][2]
        set_diff(module, task, result, current)
        result['changed'] = True
        result['cmd'] = operation_args(task, state, installs,
                                       task['params_file'] or '(private parameter file)')
        result['msg'] = 'would %s' % '; '.join(
            (['reconfigure %s (uninstall, then install)' % ', '.join(redo)] if redo else []) +
            (['%s %s' % (verb, ', '.join(targets))] if targets else []))
        module.exit_json(**result)

    if redo:
        unanswered = run(module, task, 'absent', redo, result)
        verify(module, task, 'absent', redo, unanswered, result)
        unanswered = run(module, task, state, installs, result)
        verify(module, task, state, installs, unanswered, result)
        left = compare(module, task, result)[0] if current else {}
        set_diff(module, task, result, current)
        if module._diff:  # pylint: disable=protected-access
            values = stored_values(module, task, result)
            result['diff']['after']['values'] = {
                label: values.get(key) for label, key, _ in STORED if label in current}
        if left:
            fail(module, result, 'tarncfg -install ended with exit status 0, but the host '
                 'still holds other values than the task asks for: ' + drift_text(left))
        result['changed'] = True
        result['msg'] = 'reconfigured %s' % ', '.join(redo) + (
            '; ' + summary(verb, [m for m in targets if m not in redo]) if
            [m for m in targets if m not in redo] else '')
        module.exit_json(**result)

    unanswered = run(module, task, state, targets, result)
    verify(module, task, state, targets, unanswered, result)
    set_diff(module, task, result, current)
    result['msg'] = summary(verb, targets)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
