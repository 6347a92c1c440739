#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 The tarncfg developers
# Apache License 2.0 (see LICENSE or https://www.apache.org/licenses/LICENSE-2.0)
# SPDX-License-Identifier: Apache-2.0
# Drives tarncfg on a TARN directory host: asks each module's configured
# state with tarnctl status and runs one install, uninstall or upgrade for
# exactly the modules whose state differs from the one asked for. Every
# fact of the tool (its forms' labels and store keys, its questions, its
# check of the parameters) comes from tarnctl, the stored values from
# tarnconf: the module keeps no copy of them.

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
  - The state of each module comes from C(tarnctl status --json). Only the modules whose
    state differs from I(state) are named with C(-m), in one run of
    C(tarncfg -install), C(tarncfg -uninstall) or C(tarncfg -upgrade).
  - The parameters are handed to the tool in a parameter file with C(-f), the
    administrator's password on its standard input, as the answer to its password
    question. The tool then asks no other question, except the confirmations it
    asks before it removes the directory server, which I(confirm_server_removal)
    answers.
  - After a run the module asks every module's state again and fails when a module
    has not reached the state asked for, also when the tool ended with status 0.
  - Without an operation to run, the module runs nothing but the queries (C(tarnctl
    status), C(tarnctl prompts), C(tarnctl template), C(tarnconf list), none of which
    changes the host) and reports no change.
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
        C(tarnctl template --all --json) lists for the three operations, every row that
        each can show whatever the host's state; the module keeps no list of its own.
        A label that none of them knows fails before any operation runs, on any host.
      - A boolean value is written as C(YES) or C(NO), a number as its digits. A null
        value leaves the parameter out. An empty value, a value (or label) that spans
        lines (that holds a line end or any other character that Unicode counts as a
        line break, such as U+0085, U+2028, a form feed or an information separator) or
        holds a NUL character, a value that starts with five asterisks (the file's
        placeholder for no value), and a value that holds a label of the forms followed
        by a colon (a reader that cut the line there would read it as that row) fail
        before anything runs. A value line longer than C(tarncfg) reads at once reaches
        it as it reads it; C(tarnctl check) in check mode shows how it is read.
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
        configured (see I(reconfigure)). These are the rows of the install form with a
        store key (C(key) in C(tarnctl template --all --json)), for example
        C(Tree Name) (for every module), C(Server Context) (the server C(tarn)) and
        C(Partition Root) (the account module C(pellam)), read with
        C(tarnconf list --json), each where the store holds it (C(Tree Name) is kept by
        the server, so a host with the account module alone holds none). The other
        labels have no stored value, so a difference in them cannot be seen and does
        not count.
      - Mutually exclusive with I(params_file). With neither, an empty parameter file
        is handed to the tool, which then reports what is missing.
    type: dict
  params_file:
    description:
      - Path on the host of an existing parameter file, handed to the tool with C(-f)
        as it stands.
      - The administrator whose password prompts the module answers is the one its
        C(Admin Name and Context) line names. A file that names two, or that holds that
        label anywhere but at the start of a line (where a reader that cuts the line
        elsewhere could find another administrator), fails before anything runs.
      - Mutually exclusive with I(params).
    type: path
  admin_password:
    description:
      - The password of the administrator named by C(Admin Name and Context), handed
        to the tool on its standard input when it asks for it, and a second time when
        it asks again because a new tree is created. The administrator's row is the
        one row of every module that the forms of all three operations ask for.
      - Needed whenever an operation runs; a task that would run one without it
        fails before anything runs.
      - A password that C(tarncfg) would not take as typed fails before anything runs,
        namely an empty one, and one with a blank, a line end or a NUL character in it.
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
      - How many seconds the task waits for the host's run lock C(/run/tarncfg/lock),
        which every run of C(tarncfg) holds (one started by hand, by the web page or by
        another task of this module). When the time runs out, the task fails before
        anything runs. C(0) fails at once when the lock is held.
      - From 0 to 86400; another value fails before anything runs.
    type: int
    default: 600
  run_timeout:
    description:
      - How many seconds one run of C(tarncfg) may take. A run still going then is
        sent C(SIGTERM) (the tool finishes the module it is working on and stops),
        and C(SIGKILL) 30 seconds later, and the task fails.
      - From 1 to 86400; another value fails before anything runs.
    type: int
    default: 3600
attributes:
  check_mode:
    description: Can run in check mode and return changed status prediction without
      modifying target.
    support: full
    details: Only the queries run, and C(tarnctl check --json) tests the parameters in
      the file that the run would hand over, as C(tarncfg) tests them; values that
      fail fail the task with the tool's message for the first as C(msg), and the
      message of every failing row in C(stderr_lines). The result tells which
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
  - Two runs of C(tarncfg) at once on one host are not safe. Every run of C(tarncfg)
    takes the lock C(/run/tarncfg/lock) (in a folder of root's of mode 0700, the file of
    mode 0600; anything else at either place fails the task and is left as it is). The
    module holds it while it asks, runs and asks again, waiting for it at most
    I(lock_timeout) seconds, and hands it to the C(tarncfg) it starts (an inherited
    descriptor named by C(TARNCFG_LOCK_FD)), so that a C(tarncfg) whose module was ended
    still holds it until it ends.
  - As with every module, Ansible's own copy of the task's arguments stays on the
    host when C(ANSIBLE_KEEP_REMOTE_FILES) is set; with pipelining it never reaches
    the disk.
  - A run can fail part-way; I(state) describes what is asked for, and the results
    C(before) and C(after) tell what changed.
  - C(tarncfg) runs in a session of its own, without a controlling terminal, so that
    nothing it runs can wait at the terminal of the play, in the C locale, whose
    questions the module knows, and with C(/usr/sbin:/usr/bin:/sbin:/bin) ahead of the
    caller's search path.
  - The module knows the tool's questions from C(tarnctl prompts --json), and answers
    only the password prompt and its re-entry when they name the administrator of the
    parameters (C(Admin Name and Context)) exactly as the tool prints them, once per
    prompt shown, and the confirmations of I(confirm_server_removal). Any other question,
    such as a plug-in asking for another password or yes/no question of its own, gets
    no answer (the tool's input ends there, so the question counts as declined or its
    read fails), and the task fails, naming the question. So does an unfinished line
    of the tool that no known question ends, that ends in a colon or a question mark,
    and after which the tool prints nothing for 5 seconds, which is taken for a question
    that the module cannot answer. Another unfinished line (such as a service's
    start) is waited for, within I(run_timeout).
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
    - C(configured) or C(not configured), as C(tarnctl status --json) answers;
      C(not installed) when the module's package is missing.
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
import collections
import contextlib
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
import time

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes, to_text

# The modules in the order of tarncfg's own table.
MODULES = ('tarn', 'pellam', 'veldra')

CONFIGURED = 'configured'
NOT_CONFIGURED = 'not configured'
NOT_INSTALLED = 'not installed'
NOT_LOADABLE = 'not loadable'

# One row per state: the mode word, its option for tarncfg and for tarnctl,
# the module state it works on, the state it leaves, and the verb and its
# past for the summary.
Operation = collections.namedtuple(
    'Operation', 'mode tool_option ctl_option works_on leaves verb done')
OPERATIONS = {
    'present': Operation('install', '-install', '--install', NOT_CONFIGURED, CONFIGURED,
                         'install', 'installed'),
    'absent': Operation('uninstall', '-uninstall', '--uninstall', CONFIGURED, NOT_CONFIGURED,
                        'uninstall', 'uninstalled'),
    'upgraded': Operation('upgrade', '-upgrade', '--upgrade', CONFIGURED, CONFIGURED,
                          'upgrade', 'upgraded'),
}

# A finished run of a program: its status, its standard output as text and
# its standard error as lines.
Ran = collections.namedtuple('Ran', 'rc out err')

# What the task asks for, judged before anything runs (read_task).
Task = collections.namedtuple('Task', (
    'state operation requested in_play params_file content lines confirmed '
    'reconfigure password lock_timeout run_timeout environ tool tarnctl tarnconf'))

# What the task will do, decided from the host's state (plan): the modules
# the operation works on, the compared values that differ and all compared
# ones, and the modules that are set up again for a difference.
Plan = collections.namedtuple('Plan', 'targets differ current redo')

# The system folders come first on the tool's search path: without them the
# tool's package query finds no rpm and a configured host looks empty.
SYSTEM_PATH = '/usr/sbin:/usr/bin:/sbin:/bin'

# The host's run lock, which every run of tarncfg takes: a folder only root
# can write, a file only root can read. The module holds it while it asks,
# runs and asks again, and hands it to the operation's tarncfg through an
# inherited descriptor, so that the lock stays held while that tarncfg
# runs, even when the module is ended first.
LOCK_DIR = '/run/tarncfg'
LOCK_FILE = LOCK_DIR + '/lock'
LOCK_FD_VARIABLE = 'TARNCFG_LOCK_FD'

# The bounds of the options that count seconds.
SECONDS_MAX = 86400

# How long an unfinished line that is no question the module knows may
# stand before the module takes it for a question it cannot answer.
IDLE_SECONDS = 5

# How long a run that went over run_timeout has to end after SIGTERM.
TERM_GRACE_SECONDS = 30

# The status given when tarncfg could not be started at all, as a shell does.
NOT_STARTED = 127


def lines(text):
    """A program's output line by line: split at line ends alone, never at
    the other characters that Unicode counts as line breaks."""
    return text.split('\n')[:-1] if text.endswith('\n') else text.split('\n') if text else []


def said(text_lines):
    """The messages of a run in one line, for msg."""
    return ' '.join(line.strip() for line in text_lines if line.strip())


def fail(module, result, msg, **changes):
    failed = dict(result, **changes)
    failed['msg'] = msg
    module.fail_json(**failed)


def summary(operation, names):
    return '%s %s' % (operation.done, ', '.join(names))


def breaks(text):
    """The characters of text that end a line for some reader (a line end,
    or one of the others that Unicode counts as line breaks), as U+ codes."""
    return ['U+%04X' % ord(c) for c in text if len(('a%sb' % c).splitlines()) > 1]


# ---- what the task asks for, judged before anything runs ----

def value_text(module, result, label, value):
    """The line of one parameter value as the file holds it."""
    if isinstance(value, bool):
        text = 'YES' if value else 'NO'
    elif isinstance(value, (int, float)):
        text = str(value)
    elif isinstance(value, str):
        text = value.strip(' \t')
    else:
        fail(module, result, 'parameter %r: the value must be a text, a number or a boolean'
             % label)
    if breaks(label):
        fail(module, result, 'parameter %r: the label spans lines (it holds %s)'
             % (label, ', '.join(breaks(label))))
    if text == '':
        fail(module, result, 'parameter %r: the value is empty; leave the parameter out instead'
             % label)
    if breaks(text):
        # a reader that splits at any of them would read two lines where the
        # tool reads one, or the other way round
        fail(module, result, 'parameter %r: the value spans lines (it holds %s)'
             % (label, ', '.join(breaks(text))))
    if '\0' in text:
        fail(module, result, 'parameter %r: the value holds a NUL character, and tarncfg would '
             'read only what comes before it' % label)
    if text.startswith('*****'):
        fail(module, result, 'parameter %r: a value starting with five asterisks '
             'stands for no value in the parameter file' % label)
    return to_bytes('%s:%s\n' % (label, text), errors='surrogate_or_strict')


def param_lines(module, result, params):
    """The value line of each parameter, by label, in the task's order; a
    value that cannot be written fails the task with the result so far.
    Which of them the file gets is the tool's form's to say (form_content)."""
    return {label: value_text(module, result, label, value)
            for label, value in params.items() if value is not None}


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
    return to_bytes(password, errors='surrogate_or_strict') + b'\n'


def seconds(module, result, name):
    value = module.params[name]
    if not 0 <= value <= SECONDS_MAX:
        fail(module, result, '%s must be between 0 and %d seconds, not %d'
             % (name, SECONDS_MAX, value))
    return value


def named_file(module, result, path):
    """The content of the task's own parameter file; a FIFO or a device in
    its place is refused without a wait."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
        with os.fdopen(fd, 'rb') as f:
            if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
                raise OSError(errno.EINVAL, 'not a file')
            return f.read()
    except OSError:
        fail(module, result, 'params_file %s does not exist or is not a file' % path)
    return None


def file_admin(module, result, path, content, label):
    """The administrator that a named file names: the value of its line
    that starts with the administrator's label. A file in which the label
    stands anywhere but at the start of a line, or that names two
    administrators, is refused: a reader that cuts lines elsewhere (in
    pieces of a fixed size, or at other line breaks) could find another."""
    names, label = set(), to_bytes(label)
    for line in content.split(b'\n'):
        if line.find(label, 1) > 0:
            fail(module, result, 'params_file %s names the administrator inside another line, '
                 'where tarncfg may read it as a line of its own' % path)
        name, colon, value = line.partition(b':')
        value = value.strip(b' \t\r')
        if name.split(b'(', 1)[0] == label and colon and value and \
                not value.startswith(b'*****'):
            names.add(value)
    if len(names) > 1:
        fail(module, result, 'params_file %s names more than one administrator' % path)
    return names.pop() if names else None


def read_task(module, result):
    """The options judged without the host: a record of what to do."""
    state = module.params['state']
    requested = module.params['modules']
    params_file = module.params['params_file']
    param_map = param_lines(module, result, module.params['params'] or {})
    password = password_line(module, result, module.params['admin_password'])
    lock_timeout = seconds(module, result, 'lock_timeout')
    run_timeout = seconds(module, result, 'run_timeout')
    if run_timeout == 0:
        fail(module, result, 'run_timeout must be between 1 and %d seconds, not 0' % SECONDS_MAX)
    content = b''
    if params_file is not None:
        params_file = os.path.abspath(params_file)
        content = named_file(module, result, params_file)
    if os.getuid() != 0:
        fail(module, result, 'tarncfg runs only as root: use become')
    environ = tool_environ()
    found = {}
    # the tool and its companions, from the same package
    for name in ('tarncfg', 'tarnctl', 'tarnconf'):
        found[name] = shutil.which(name, path=environ['PATH'])
        if found[name] is None:
            fail(module, result, '%s is not installed: it is not in %s'
                 % (name, environ['PATH']), rc=NOT_STARTED)
    return Task(state=state, operation=OPERATIONS[state], requested=requested,
                in_play=[m for m in MODULES if requested is None or m in requested],
                params_file=params_file, content=content, lines=param_map,
                confirmed=module.params['confirm_server_removal'],
                reconfigure=module.params['reconfigure'], password=password,
                lock_timeout=lock_timeout, run_timeout=run_timeout, environ=environ,
                tool=found['tarncfg'], tarnctl=found['tarnctl'], tarnconf=found['tarnconf'])


# ---- the host: its lock and the tool ----

def tool_environ():
    """The tool's environment: the C locale, whose questions the module
    knows, and the system folders ahead of the caller's search path."""
    environ = dict(os.environ, LC_ALL='C', LANGUAGE='')
    environ.pop(LOCK_FD_VARIABLE, None)
    caller = os.environ.get('PATH', '')
    environ['PATH'] = SYSTEM_PATH + (':' + caller if caller else '')
    return environ


def expired(_signum, _frame):
    raise TimeoutError(errno.ETIMEDOUT, os.strerror(errno.ETIMEDOUT))


def open_lock(module, result):
    """The lock file's descriptor, in a folder of root's alone; whatever
    stands at either place that is not what the lock needs is refused and
    left as it is."""
    try:
        os.mkdir(LOCK_DIR, 0o700)
    except FileExistsError:
        pass
    except OSError as e:
        fail(module, result, 'cannot make the lock folder %s: %s' % (LOCK_DIR, e.strerror))
    st = os.lstat(LOCK_DIR)
    if not stat.S_ISDIR(st.st_mode) or st.st_uid != 0 or stat.S_IMODE(st.st_mode) != 0o700:
        fail(module, result, 'the lock folder %s is not a folder of root with mode 0700; it is '
             'left as it is' % LOCK_DIR)
    flags = os.O_RDWR | os.O_NOFOLLOW | os.O_CLOEXEC
    try:
        try:
            fd = os.open(LOCK_FILE, flags | os.O_CREAT | os.O_EXCL, 0o600)
            # whatever the umask
            os.fchmod(fd, 0o600)
        except FileExistsError:
            fd = os.open(LOCK_FILE, flags)
    except OSError as e:
        fail(module, result, 'cannot open the lock file %s: %s' % (LOCK_FILE, e.strerror))
    st = os.fstat(fd)
    if not stat.S_ISREG(st.st_mode) or st.st_uid != 0 or stat.S_IMODE(st.st_mode) != 0o600:
        os.close(fd)
        fail(module, result, 'the lock file %s is not a file of root with mode 0600; it is '
             'left as it is' % LOCK_FILE)
    return fd


def holder(fd):
    """The process that the lock file names as its holder, as text."""
    try:
        pid = os.pread(fd, 32, 0).decode('ascii').strip()
    except (OSError, UnicodeError):
        pid = ''
    return ' (process %s)' % pid if pid.isdigit() else ''


def wait_lock(module, result, fd, wait):
    """Waits at most wait seconds for a lock that another run holds."""
    previous = signal.signal(signal.SIGALRM, expired)
    try:
        if wait == 0:
            raise TimeoutError(errno.ETIMEDOUT, os.strerror(errno.ETIMEDOUT))
        signal.alarm(wait)
        fcntl.flock(fd, fcntl.LOCK_EX)
    except TimeoutError:
        fail(module, result, 'another run of tarncfg%s holds the lock %s, and it was not '
             'released within %d seconds (lock_timeout): two runs of tarncfg at once are '
             'not safe' % (holder(fd), LOCK_FILE, wait))
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


def take_lock(module, result, wait):
    """Holds the host's run lock for the rest of the task, waiting for it at
    most wait seconds; then writes the module's process number into it."""
    fd = open_lock(module, result)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        wait_lock(module, result, fd, wait)
    os.ftruncate(fd, 0)
    os.pwrite(fd, b'%d\n' % os.getpid(), 0)
    return fd


def start_tool(module, task, result, args, lock=None):
    """The tool started in a session of its own, so without a controlling
    terminal: a play started from a shell, or run through ssh -tt, would
    otherwise let a plug-in's password prompt open /dev/tty and wait there
    for ever. An operation (lock: the held lock's descriptor) gets the lock
    and a pipe for its answers; the others get the module's standard
    input, which is at its end (see no_input)."""
    environ, fds = task.environ, ()
    if lock is not None:
        environ = dict(environ, **{LOCK_FD_VARIABLE: str(lock)})
        fds = (lock,)
    process = None
    try:
        # the caller reads and waits for it
        process = subprocess.Popen(  # pylint: disable=consider-using-with
            args, stdin=subprocess.PIPE if lock is not None else None,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environ,
            start_new_session=True, pass_fds=fds)
    except OSError as e:
        fail(module, result, 'cannot start %s: %s' % (args[0], e.strerror), rc=NOT_STARTED)
    return process


def helper(module, task, result, args):
    """A run of a program that changes nothing (tarnctl, tarnconf), to its
    end."""
    process = start_tool(module, task, result, args)
    out, err = process.communicate()
    return Ran(process.returncode, to_text(out, errors='surrogate_or_replace'),
               lines(to_text(err, errors='surrogate_or_replace')))


def no_input():
    """Puts the module's standard input, which has served for its
    arguments, at its end for good. The queries inherit it: a prompt there
    fails at once instead of waiting for a line that never comes."""
    fd = os.open(os.devnull, os.O_RDONLY)
    if fd != 0:
        os.dup2(fd, 0)
        os.close(fd)


@contextlib.contextmanager
def parameter_file(module, task, content):
    """The path of the parameter file for a run while it lasts: the task's
    own, or a private file (mode 0600) in a private folder that goes away
    afterwards, whatever happens."""
    if task.params_file is not None:
        yield task.params_file
        return
    folder = tempfile.mkdtemp(prefix='tarncfg-', dir=module.tmpdir)
    try:
        path = os.path.join(folder, 'tarncfg.inp')
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                     0o600)
        with os.fdopen(fd, 'wb') as f:
            f.write(b'# Parameters from the tarn.directory.tarncfg Ansible module\n' + content)
        yield path
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# ---- the dialogue with the tool ----

# A question that the tool may ask: its name, its kind (password, yesno),
# its text as the tool prints it, and whether the administrator's name
# stands in it (at %s).
Prompt = collections.namedtuple('Prompt', 'id kind text name')

# The questions that the confirmation of the server's removal answers.
REMOVAL_IDS = ('remove_server_veldra', 'remove_server')


def prompt_pattern(text):
    """A prompt with a name as a pattern of the end of a line: the name as
    its group."""
    before, _, after = text.partition(b'%s')
    return re.compile(re.escape(before) + b'(.*)' + re.escape(after) + br'\Z', re.S)


def recognise(talk, text):
    """The question that ends text, the output since the last one: (prompt,
    the question as shown, whether it names the administrator), 'wait'
    while the administrator's prompt may still be coming in, or None."""
    last = text.rsplit(b'\n', 1)[-1]
    admin = talk['admin']
    for prompt in talk['prompts']:
        if not prompt.name:
            if text.endswith(prompt.text):
                return prompt, prompt.text, False
            continue
        if admin is not None and text.endswith(prompt.text % admin):
            return prompt, prompt.text % admin, True
        found = prompt_pattern(prompt.text).search(last)
        if found:
            if admin is not None and (prompt.text % admin).startswith(found.group(0)):
                return 'wait'
            return prompt, found.group(0), False
    if last.endswith(talk['yesno_suffix']):
        return Prompt('unknown', 'yesno', last, False), last, False
    return None


def reply(talk, prompt, names_admin):
    """The answer to a question, or None for one that the module does not
    answer: the password only at the administrator's own prompts, yes only
    to the removal of the server, and only when the task confirms it."""
    if prompt.kind == 'password' and names_admin:
        return talk['password']
    if prompt.kind == 'yesno' and prompt.id in REMOVAL_IDS and talk['confirm_removal']:
        return talk['yes']
    return None


def decline(talk, process, question):
    talk['unanswered'].append(to_text(question, errors='surrogate_or_replace'))
    if not process.stdin.closed:
        process.stdin.close()


def heard(talk, process, stream):
    """Takes in what a stream holds since it was last judged: a question
    on a finished line had its answer already (the input had ended), a
    question at its end is answered or declined."""
    text = stream['text']
    while b'\n' in text[stream['mark']:]:
        end = text.index(b'\n', stream['mark'])
        found = recognise(talk, text[stream['mark']:end])
        if found not in (None, 'wait'):
            talk['unanswered'].append(to_text(found[1], errors='surrogate_or_replace'))
        stream['mark'] = end + 1
        stream['idle'] = None
    found = recognise(talk, text[stream['mark']:])
    if found in (None, 'wait'):
        return
    prompt, question, names_admin = found
    stream['mark'] = len(text)
    given = reply(talk, prompt, names_admin) if not process.stdin.closed else None
    if given is None:
        decline(talk, process, question)
        return
    try:
        os.write(process.stdin.fileno(), given)
    except BrokenPipeError:
        pass


def read_stream(talk, process, selector, key):
    stream = key.data
    try:
        chunk = os.read(key.fd, 65536)
    except BlockingIOError:
        return False
    if not chunk:
        selector.unregister(key.fileobj)
        return False
    stream['text'] += chunk
    stream['changed'] = time.monotonic()
    if stream['idle'] is not None:
        # the line went on: it was no question
        talk['unanswered'].remove(stream['idle'])
        stream['idle'] = None
    heard(talk, process, stream)
    return True


def idle_question(talk, process, streams):
    """An unfinished line that no known question ends, that ends as a
    question does (a colon or a question mark) and that has stood for
    IDLE_SECONDS while the tool waits for input is taken for a question the
    module cannot answer: the input ends, and the line is named. A line of
    progress ("Starting the service ... ") waits for its end."""
    quiet = time.monotonic() - max(stream['changed'] for stream in streams)
    for stream in streams:
        rest = stream['text'][stream['mark']:]
        if rest.rstrip().endswith((b':', b'?')) and stream['idle'] is None and \
                not process.stdin.closed and quiet >= IDLE_SECONDS:
            decline(talk, process, rest)
            stream['idle'] = talk['unanswered'][-1]


def end_run(process, talk):
    """The run went over its time: SIGTERM to the tool's session, then
    SIGKILL when it has not ended in TERM_GRACE_SECONDS."""
    talk['timed_out'] = True
    for sig, wait in ((signal.SIGTERM, TERM_GRACE_SECONDS), (signal.SIGKILL, None)):
        try:
            os.killpg(process.pid, sig)
        except OSError:
            return
        try:
            process.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


def converse(process, talk, run_timeout):
    """Reads the tool's two streams to their end, answering on its standard
    input each question that the module answers; at any other, the input
    is closed. Returns the streams' bytes; talk holds the questions left
    unanswered and whether the run was ended for its time."""
    deadline = time.monotonic() + run_timeout
    streams = []
    selector = selectors.DefaultSelector()
    for pipe in (process.stdout, process.stderr):
        os.set_blocking(pipe.fileno(), False)
        streams.append(dict(text=b'', mark=0, changed=time.monotonic(), idle=None))
        selector.register(pipe, selectors.EVENT_READ, streams[-1])
    # the streams end with the tool, or, when a program that it started
    # keeps them open, are read to what they hold once it has ended
    while selector.get_map():
        for key, _ in selector.select(timeout=1):
            read_stream(talk, process, selector, key)
        if process.poll() is not None:
            for key in list(selector.get_map().values()):
                while read_stream(talk, process, selector, key):
                    pass
            break
        idle_question(talk, process, streams)
        if time.monotonic() > deadline:
            end_run(process, talk)
    selector.close()
    if not process.stdin.closed:
        process.stdin.close()
    process.wait()
    return streams[0]['text'], streams[1]['text']


# ---- what tarnctl answers: the tool's questions, the host's state ----

def tarnctl_json(module, task, result, args, allowed=(0,)):
    """The JSON answer of a tarnctl or tarnconf run, with the run; a run
    that gave none fails the task."""
    ran = helper(module, task, result, args)
    name = ' '.join(os.path.basename(a) for a in args[:2])
    if ran.rc in allowed:
        try:
            return json.loads(ran.out), ran
        except ValueError:
            pass
    msg = '%s ended with exit status %d' % (name, ran.rc)
    fail(module, result, msg + (': ' + said(ran.err) if said(ran.err) else ''),
         rc=ran.rc, stderr_lines=ran.err)
    return None, ran


def tool_prompts(module, task, result):
    """What the tool may ask and how it is answered, as tarnctl prompts
    --json tells it in the locale that the tool runs in."""
    answer = tarnctl_json(module, task, result, [task.tarnctl, 'prompts', '--json'])[0]
    prompts = [Prompt(p['id'], p['kind'], to_bytes(p['text']), bool(p.get('name')))
               for p in answer['prompts']]
    # the longest first, so that a question that ends another is not taken for it
    prompts.sort(key=lambda p: -len(p.text))
    return dict(prompts=prompts,
                yesno_suffix=to_bytes(answer['yesno_format'].partition('%s')[2]),
                yes=to_bytes(answer['answers']['yes'][0]) + b'\n',
                admin=None, password=task.password, confirm_removal=False,
                unanswered=[], timed_out=False)


def asked_at_query(module, result, talk, ran, args):
    """A query that asked something got no answer (its input is at its
    end): the task fails, naming the question."""
    for line in ran.err:
        found = recognise(talk, to_bytes(line, errors='surrogate_or_strict'))
        if found not in (None, 'wait'):
            fail(module, result, '%s asked %r, which the module does not answer; it got no '
                 'answer' % (' '.join(os.path.basename(a) for a in args[:2]),
                             to_text(found[1], errors='surrogate_or_replace')),
                 rc=ran.rc, stderr_lines=ran.err, stdout_lines=lines(ran.out))


def host_states(module, task, result, talk):
    """Each module's state, as tarnctl status --json tells it: configured,
    not configured, not installed or not loadable (with the loader's
    message)."""
    args = [task.tarnctl, 'status', '--json']
    answer, ran = tarnctl_json(module, task, result, args)
    asked_at_query(module, result, talk, ran, args)
    states, messages = {}, {}
    for row in answer['modules']:
        name = row['module']
        if row['installed'] is None:
            fail(module, result, 'the package of the module %s cannot be asked for: %s'
                 % (name, row.get('error') or 'no reason given'), rc=ran.rc,
                 stderr_lines=lines(row.get('error') or ''))
        if not row['installed']:
            states[name] = NOT_INSTALLED
        elif row['plugin'] != 'loaded':
            states[name] = NOT_LOADABLE
            messages[name] = lines(row.get('error') or '')
        else:
            states[name] = CONFIGURED if row['configured'] else NOT_CONFIGURED
    return states, messages


# ---- the tool's forms, its check, and the values the host holds ----

def tarnctl_args(task, command, operation, targets):
    """tarnctl's command line for an operation on the targets, with its
    answer in JSON."""
    args = [task.tarnctl, command, operation.ctl_option, '--json']
    for name in targets:
        args += ['-m', name]
    return args


def tool_form(module, task, result, operation, targets):
    """The form that tarncfg would write for the operation and the targets
    (None: the modules that its scan takes), as tarnctl template --json
    shows it: (form, None), or (None, the tool's message) when the run
    would write no form."""
    args = tarnctl_args(task, 'template', operation, targets or ())
    ran = helper(module, task, result, args)
    if ran.rc == 1 and not ran.out:
        return None, said(ran.err)
    return tarnctl_json(module, task, result, args)[0], None


def form_content(module, task, result, operation, targets):
    """The value lines of the parameter file for a run: those of the rows
    that the tool's form for it shows, in the form's order (the tool keeps
    every line it knows, asked or not, and hands the values on to the
    plug-ins). A run that would write no form fails the task."""
    if task.params_file is not None:
        return task.content
    shown, message = tool_form(module, task, result, operation, targets)
    if shown is None:
        fail(module, result, 'tarncfg %s would stop before it reads the parameters%s'
             % (operation.tool_option, ': ' + message if message else ''))
    return b''.join(task.lines[row['label']] for row in shown['rows']
                    if row['label'] in task.lines)


def check_values(module, task, result, operation, targets):
    """Check mode: the parameters, in the file the run would hand over,
    tested by tarnctl check as the tool tests them; a value that fails
    fails the task with the tool's message for the first, and every
    message in stderr_lines."""
    content = form_content(module, task, result, operation, targets)
    args = tarnctl_args(task, 'check', operation, targets)
    with parameter_file(module, task, content) as path:
        ran = helper(module, task, result, args + [path])
    if ran.rc == 1 and not ran.out:
        fail(module, result, 'tarncfg %s would stop before it reads the parameters: %s'
             % (operation.tool_option, said(ran.err)), stderr_lines=ran.err)
    checked = {}
    try:
        checked = json.loads(ran.out)
    except ValueError:
        fail(module, result, 'tarnctl check ended with exit status %d%s'
             % (ran.rc, ': ' + said(ran.err) if said(ran.err) else ''), stderr_lines=ran.err)
    if not checked.get('valid'):
        messages = [e['message'] for e in checked.get('errors') or [] if e.get('message')]
        messages = messages or ['the parameters do not pass']
        # every failing row, the first as the run would report it
        fail(module, result, messages[0], stderr_lines=messages)


def stored_values(module, task, result):
    """The configuration store's settings, as tarnconf list --json shows
    them."""
    answer = tarnctl_json(module, task, result, [task.tarnconf, 'list', '--json'])[0]
    return {setting['key']: setting['value'] for setting in answer['settings']}


def wanted_text(task, label):
    line = task.lines[label]
    return to_text(line[len(to_bytes(label)) + 1:-1], errors='surrogate_or_replace')


def tool_forms(module, task, result):
    """Every row that the form of each mode can show, whatever the host's
    state, as tarnctl template --all --json lists them: {mode: rows}."""
    return {op.mode: tarnctl_json(module, task, result, [
        task.tarnctl, 'template', op.ctl_option, '--all', '--json'])[0]['rows']
        for op in OPERATIONS.values()}


def admin_label(forms):
    """The label of the administrator's row, whose value the password
    prompts name: the one row of every module that the form of every mode
    asks for; None when the forms do not show one such row."""
    common = [{row['label'] for row in rows if row['module'] == 'common'}
              for rows in forms.values()]
    found = set.intersection(*common) if common else set()
    return found.pop() if len(found) == 1 else None


def administrator(module, task, result, forms):
    """The administrator that the module answers the password prompts of:
    the value that the task gives the administrator's row, or that the
    task's own file names."""
    label = admin_label(forms)
    if label is None:
        return None
    if task.params_file is not None:
        return file_admin(module, result, task.params_file, task.content, label)
    line = task.lines.get(label)
    return line[len(to_bytes(label)) + 1:-1] if line is not None else None


def check_labels(module, task, result, forms):
    """Refuses a label that no form of the tool knows, and a value that
    holds one of the tool's labels as a line of the file would start with
    it: a reader that cuts the line there would read a row of its own."""
    labels = []
    for rows in forms.values():
        labels += [row['label'] for row in rows if row['label'] not in labels]
    for label in task.lines:
        if label not in labels:
            fail(module, result, 'unknown parameter label %r; the labels are: %s'
                 % (label, ', '.join(labels)))
    for label, line in task.lines.items():
        value = line[len(to_bytes(label)) + 1:]
        for known in labels:
            if re.search(re.escape(to_bytes(known)) + br'\s*[:(]', value):
                fail(module, result, 'parameter %r: the value holds the label %r of another '
                     'row, which a reader that cuts the line there would read as that row'
                     % (label, known))


def stored_rows(forms):
    """The rows whose value the store keeps once the module that owns the
    row is configured: (label, key, owner), owner 'common' for the rows of
    every module."""
    return [(row['label'], row['key'], row['module']) for row in forms['install']
            if row.get('key')]


def compare(module, task, result, ctx, before):
    """The labels with a stored value that the task gives, for the modules
    in play that are configured: ({label: (wanted, current)} of those that
    differ, {label: current} of every one compared, and the modules that
    each difference concerns)."""
    configured = [m for m in task.in_play if before[m] == CONFIGURED]
    compared = [(label, key, owner) for label, key, owner in stored_rows(ctx['forms'])
                if label in task.lines and
                (owner in configured or (owner == 'common' and configured))]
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


def set_diff(module, task, result, current, after_values=None):
    """Diff mode: each module's state and each compared value, before and
    after; after, without the values read after a run, is what the task
    leaves: the wanted values only where the modules are set up again."""
    if not module._diff:  # pylint: disable=protected-access
        return
    if after_values is None:
        after_values = {}
        for label, now in current.items():
            after_values[label] = wanted_text(task, label) if task.reconfigure else now
    result['diff'] = {'before': {'modules': dict(result['before']), 'values': current},
                      'after': {'modules': dict(result['after']), 'values': after_values}}


# ---- plan, apply, report ----

def plan(module, task, result, ctx):
    """The host's state and what the task will do about it, refused before
    anything runs where the run could not do it."""
    before = result['before']
    states, messages = host_states(module, task, result, ctx['talk'])
    for name in task.in_play:
        before[name] = states[name]
        if before[name] == NOT_INSTALLED and task.requested is None:
            continue
        if before[name] in (NOT_INSTALLED, NOT_LOADABLE):
            reason = ('its package is not installed' if before[name] == NOT_INSTALLED
                      else 'its plug-in does not load')
            fail(module, result, 'tarncfg cannot work on the module %s on this host: %s'
                 % (name, reason), after=dict(before), stderr_lines=messages.get(name, []))
    result['after'] = dict(before)
    targets = [m for m in task.in_play if before[m] == task.operation.works_on]
    check_labels(module, task, result, ctx['forms'])
    differ, current, redo = {}, {}, []
    if task.state == 'present':
        differ, current, redo = compare(module, task, result, ctx, before)
    set_diff(module, task, result, current)
    if differ and not task.reconfigure:
        fail(module, result, 'the host holds other values than the task asks for (reconfigure: '
             'true sets the modules up again with them): ' + drift_text(differ))
    if targets:
        refuse(module, task, targets, result, states)
    if redo:
        refuse_redo(module, task, redo, result)
    return Plan(targets=targets, differ=differ, current=current, redo=redo)


def refuse(module, task, targets, result, states):
    """Fails the task, before any operation runs and in check mode as well,
    when the run could not do what it is asked."""
    verb = task.operation.verb
    if task.password is None:
        fail(module, result, 'admin_password is needed to %s %s' % (verb, ', '.join(targets)))
    if task.state == 'absent' and 'tarn' in targets and not task.confirmed:
        fail(module, result, 'deconfiguring the tarn server needs confirm_server_removal: true '
             '(tarncfg may ask for a confirmation before it removes the server)')
    if task.state == 'present' and 'veldra' in targets and 'tarn' not in targets:
        # tarncfg installs nothing at all then, also not the other modules named
        server = states['tarn']
        if server == NOT_CONFIGURED:
            fail(module, result, 'veldra needs the tarn server configured on this host, '
                 'and tarn is not configured: put tarn in modules')
        if server != CONFIGURED:
            fail(module, result, 'veldra needs the tarn server configured on this host, '
                 'and the server cannot be configured here: its package is not installed '
                 'or its plug-in does not load')


def refuse_redo(module, task, redo, result):
    """Refuses what the run of a reconfiguration could not do, as refuse
    does for one operation: the password, and the confirmation when the
    server is among the modules set up again."""
    if task.password is None:
        fail(module, result, 'admin_password is needed to reconfigure %s' % ', '.join(redo))
    if 'tarn' in redo and not task.confirmed:
        fail(module, result, 'reconfiguring the tarn server removes it first, which needs '
             'confirm_server_removal: true')


def operation_args(task, operation, targets, path):
    args = [task.tool, operation.tool_option]
    for name in targets:
        args += ['-m', name]
    return args + ['-f', path]


def run(module, task, result, ctx, operation, targets):
    """One run of the tool for the targets, with the parameters in a
    private file unless the task names its own; then the states after it
    (verify)."""
    talk = dict(ctx['talk'], unanswered=[], timed_out=False,
                confirm_removal=operation.mode == 'uninstall' and 'tarn' in targets and
                task.confirmed)
    content = form_content(module, task, result, operation, targets)
    with parameter_file(module, task, content) as path:
        args = operation_args(task, operation, targets, path)
        result['cmd'] = args
        process = start_tool(module, task, result, args, lock=ctx['lock'])
        out, err = converse(process, talk, task.run_timeout)
    result['rc'] = process.returncode
    result['stderr_lines'] = lines(to_text(err, errors='surrogate_or_replace'))
    result['stdout_lines'] = lines(to_text(out, errors='surrogate_or_replace'))
    verify(module, task, result, ctx, operation, targets, talk)


def verify(module, task, result, ctx, operation, targets, talk):
    """The states after a run, asked and never assumed. The task fails when
    the run failed, was ended for its time, asked what the module does not
    answer, or left a module short of the state asked for."""
    states = host_states(module, task, result, ctx['talk'])[0]
    for name in task.in_play:
        if result['before'][name] != NOT_INSTALLED:
            result['after'][name] = states[name]
    result['changed'] = result['changed'] or task.state == 'upgraded' or \
        result['after'] != result['before']
    rc, option = result['rc'], operation.tool_option
    missed = [m for m in targets if result['after'][m] != operation.leaves]
    if talk['timed_out']:
        msg = ('tarncfg %s did not end within %d seconds (run_timeout) and was ended; its '
               'exit status was %d' % (option, task.run_timeout, rc))
    elif talk['unanswered']:
        msg = ('tarncfg %s asked %r, which the module does not answer; it got no answer, '
               'and the run ended with exit status %d' % (option, talk['unanswered'][0], rc))
    elif rc != 0:
        msg = 'tarncfg %s ended with exit status %d' % (option, rc)
    elif missed:
        msg = 'tarncfg %s ended with exit status 0, but it left %s' % (
            option, ', '.join('%s %s' % (m, result['after'][m]) for m in missed))
    else:
        return
    messages = said(result['stderr_lines'])
    fail(module, result, msg + ': ' + messages if messages else msg)


def would(module, task, result, ctx, chosen):
    """Check mode: the parameters tested, and what the run would leave."""
    if chosen.redo:
        check_values(module, task, result, OPERATIONS['absent'], chosen.redo)
    else:
        check_values(module, task, result, task.operation, chosen.targets)
    installs = installing(chosen)
    for name in installs:
        result['after'][name] = task.operation.leaves
    set_diff(module, task, result, chosen.current)
    result['changed'] = True
    result['cmd'] = operation_args(task, task.operation, installs,
                                   task.params_file or '(private parameter file)')
    del ctx
    verb = task.operation.verb
    result['msg'] = 'would %s' % '; '.join(
        (['reconfigure %s (uninstall, then install)' % ', '.join(chosen.redo)]
         if chosen.redo else []) +
        (['%s %s' % (verb, ', '.join(chosen.targets))] if chosen.targets else []))


def installing(chosen):
    """The modules that the task's operation runs for: its targets, and the
    modules set up again."""
    return [m for m in MODULES if m in chosen.targets or m in chosen.redo]


def apply(module, task, result, ctx, chosen):
    """The runs: a reconfiguration's uninstall and install, or the one
    operation; the values read again after a reconfiguration."""
    if not chosen.redo:
        run(module, task, result, ctx, task.operation, chosen.targets)
        set_diff(module, task, result, chosen.current)
        result['msg'] = summary(task.operation, chosen.targets)
        return
    run(module, task, result, ctx, OPERATIONS['absent'], chosen.redo)
    run(module, task, result, ctx, task.operation, installing(chosen))
    left, now = compare(module, task, result, ctx, result['after'])[:2]
    set_diff(module, task, result, chosen.current,
             {label: now.get(label) for label in chosen.current})
    if left:
        fail(module, result, 'tarncfg -install ended with exit status 0, but the host '
             'still holds other values than the task asks for: ' + drift_text(left))
    result['changed'] = True
    others = [m for m in chosen.targets if m not in chosen.redo]
    result['msg'] = 'reconfigured %s' % ', '.join(chosen.redo) + (
        '; ' + summary(task.operation, others) if others else '')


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
            run_timeout=dict(type='int', default=3600),
        ),
        mutually_exclusive=[('params', 'params_file')],
        supports_check_mode=True,
    )
    no_input()
    result = dict(changed=False, before={}, after={}, cmd=[], rc=0,
                  stderr_lines=[], stdout_lines=[], msg='')
    task = read_task(module, result)
    ctx = dict(lock=take_lock(module, result, task.lock_timeout))
    ctx['talk'] = tool_prompts(module, task, result)
    ctx['forms'] = tool_forms(module, task, result)
    ctx['talk']['admin'] = administrator(module, task, result, ctx['forms'])
    chosen = plan(module, task, result, ctx)
    if not chosen.targets and not chosen.redo:
        result['msg'] = 'nothing to %s' % task.operation.verb
    elif module.check_mode:
        would(module, task, result, ctx, chosen)
    else:
        apply(module, task, result, ctx, chosen)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
