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
    administrator's password with C(-k). The tool then asks no question, except
    the confirmations it asks before it removes the directory server, which
    I(confirm_server_removal) answers.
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
        value leaves the parameter out. An empty value, a value that spans lines and
        a value that starts with five asterisks (the file's placeholder for no value)
        fail before anything runs.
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
        to the tool with C(-k).
      - Needed whenever an operation runs; a task that would run one without it
        fails before anything runs.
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
attributes:
  check_mode:
    description: Can run in check mode and return changed status prediction without modifying target.
    support: full
    details: Only the queries run; the result tells which modules would change.
  diff_mode:
    description: Will return details on what has changed (or possibly needs changing in check_mode), when in diff mode.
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
  - The password reaches C(tarncfg) on its command line; the tool wipes it from its
    arguments as soon as it starts, before it runs any other program, so the process
    listing shows it only for that moment. The module itself keeps it out of its
    results, its log and every file it writes.
  - As with every module, Ansible's own copy of the task's arguments stays on the
    host when C(ANSIBLE_KEEP_REMOTE_FILES) is set; with pipelining it never reaches
    the disk.
  - A run can fail part-way; I(state) describes what is asked for, and the results
    C(before) and C(after) tell what changed.
  - The tool gets no input but the answers of I(confirm_server_removal). A plug-in that
    asks for a password itself therefore gets none and its read fails; during a
    removal of the server with I(confirm_server_removal=true) it would read one of
    those answers instead.
requirements:
  - C(tarncfg) installed on the host (in C(/usr/sbin) or on the search path).
  - C(setsid) from util-linux, which runs C(tarncfg) without a controlling terminal,
    so that nothing it runs can wait at the terminal of the play.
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
    - The C(tarncfg) operation that ran (in check mode, would run), with the password
      shown as C(********) and the private parameter file as its path during the run.
    - Empty when no operation was needed.
  returned: always
  type: list
  elements: str
  sample: ["/usr/sbin/tarncfg", "-install", "-m", "pellam", "-f", "/root/.ansible/tmp/tarncfg-x/tarncfg.inp", "-k", "********"]
rc:
  description:
    - The exit status of the C(tarncfg) operation; 0 when none ran.
    - On a failed query, the exit status of the query.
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
  description: The questions that C(tarncfg) asked (its standard output stream), line by line.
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

import os
import shutil
import tempfile

from ansible.module_utils.basic import AnsibleModule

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
# its usage text, here in the C locale the queries run in.
USAGE_HEAD = 'tarncfg: Usage:'

# tarncfg asks at most two questions before it removes the server; with -f
# and -k it asks nothing else. Every other run gets no answers at all.
ANSWERS_YES = 'y\ny\n'

PASSWORD_SHOWN = '********'


def lines(text):
    return text.splitlines()


def said(text_lines):
    """The messages of a run in one line, for msg."""
    return ' '.join(line.strip() for line in text_lines if line.strip())


def run_tool(module, args, answers, environ_update=None):
    # The tool runs in a session of its own, without a controlling terminal:
    # a play started from a shell, or run through ssh -tt, would otherwise
    # let a plug-in's password prompt open /dev/tty and wait there for ever.
    # Its standard input holds the answers, or without answers the module's
    # own, which is at its end (see no_input). No expansion of the
    # arguments: a password may hold "$" or "~".
    setsid = module.get_bin_path('setsid', required=True)
    return module.run_command([setsid, '--wait'] + args, data=answers, binary_data=True,
                              expand_user_and_vars=False,
                              environ_update=environ_update)


def query(module, tool, name, result):
    """The module's state, with the query's status and messages. A status
    that is no answer fails the task with what the result holds so far."""
    rc, out, err = run_tool(module, [tool, '-q', name], None,
                            environ_update={'LC_ALL': 'C', 'LANGUAGE': ''})
    messages = lines(err)
    if rc == 0:
        return CONFIGURED, rc, messages
    if rc == 1 and not err.strip():
        return NOT_CONFIGURED, rc, messages
    if rc == 1 and messages[0].strip() == USAGE_HEAD:
        return NOT_INSTALLED, rc, messages
    if rc == 1:
        return NOT_LOADABLE, rc, messages
    fail(module, result, 'tarncfg -q %s ended with exit status %d' % (name, rc),
         rc=rc, stderr_lines=messages, stdout_lines=lines(out))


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
        if text.startswith('*****'):
            fail(module, result, 'parameter %r: a value starting with five asterisks '
                 'stands for no value in the parameter file' % label)
        # tarncfg stores every line it knows, asked or not, and hands the
        # values on to the plug-ins: write only what the operation asks for.
        index = LABEL_NAMES.index(label)
        if state in LABELS[index][1]:
            written.append((index, '%s:%s\n' % (label, text)))
    return [line for _, line in sorted(written)]


def write_params(folder, value_lines):
    path = os.path.join(folder, 'tarncfg.inp')
    content = '# Parameters from the tarn.directory.tarncfg Ansible module\n'
    content += ''.join(value_lines)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                 0o600)
    with os.fdopen(fd, 'w') as f:
        f.write(content)
    return path


def shown(args):
    """The command as the results show it: never the password."""
    result = list(args)
    for i in range(len(result) - 1):
        if result[i] == '-k':
            result[i + 1] = PASSWORD_SHOWN
    return result


def no_input():
    """Puts the module's standard input, which has served for its
    arguments, at its end for good. A run without answers inherits it: a
    question there counts as a no, and a plug-in's password prompt fails
    instead of taking a line meant for a question as the password."""
    fd = os.open(os.devnull, os.O_RDONLY)
    if fd != 0:
        os.dup2(fd, 0)
        os.close(fd)


def fail(module, result, msg, **changes):
    failed = dict(result, **changes)
    failed['msg'] = msg
    module.fail_json(**failed)


def summary(verb, names):
    return '%s %s' % ({'install': 'installed', 'uninstall': 'uninstalled',
                       'upgrade': 'upgraded'}[verb], ', '.join(names))


def main():
    module = AnsibleModule(
        argument_spec=dict(
            state=dict(type='str', default='present', choices=list(OPERATIONS)),
            modules=dict(type='list', elements='str', choices=list(MODULES)),
            params=dict(type='dict'),
            params_file=dict(type='path'),
            admin_password=dict(type='str', no_log=True),
            confirm_server_removal=dict(type='bool', default=False),
        ),
        mutually_exclusive=[('params', 'params_file')],
        supports_check_mode=True,
    )
    no_input()
    state = module.params['state']
    option, from_state, to_state, verb = OPERATIONS[state]
    requested = module.params['modules']
    in_play = [m for m in MODULES if requested is None or m in requested]
    params_file = module.params['params_file']
    password = module.params['admin_password']
    confirmed = module.params['confirm_server_removal']
    result = dict(changed=False, before={}, after={}, cmd=[], rc=0,
                  stderr_lines=[], stdout_lines=[], msg='')

    # What can be judged without the host fails before any query runs.
    value_lines = param_lines(module, result, module.params['params'] or {}, state)
    if params_file is not None:
        params_file = os.path.abspath(params_file)
        if not os.path.isfile(params_file):
            fail(module, result, 'params_file %s does not exist or is not a file' % params_file)
    if os.getuid() != 0:
        fail(module, result, 'tarncfg runs only as root: use become')
    tool = module.get_bin_path('tarncfg', required=True, opt_dirs=['/usr/sbin'])

    before = result['before']
    for name in in_play:
        before[name], rc, messages = query(module, tool, name, result)
        if before[name] == NOT_INSTALLED and requested is None:
            continue
        if before[name] in (NOT_INSTALLED, NOT_LOADABLE):
            reason = ('its package is not installed' if before[name] == NOT_INSTALLED
                      else 'its plug-in does not load')
            fail(module, result, 'tarncfg cannot work on the module %s on this host: %s'
                 % (name, reason), after=dict(before), rc=rc, stderr_lines=messages)
    result['after'] = dict(before)
    targets = [m for m in in_play if before[m] == from_state]
    if not targets:
        result['msg'] = 'nothing to %s' % verb
        module.exit_json(**result)

    # Refusals that depend on the states, before any operation runs.
    if password is None:
        fail(module, result, 'admin_password is needed to %s %s' % (verb, ', '.join(targets)))
    if state == 'absent' and 'tarn' in targets and not confirmed:
        fail(module, result, 'deconfiguring the tarn server needs confirm_server_removal: true '
             '(tarncfg may ask for a confirmation before it removes the server)')
    if state == 'present' and 'veldra' in targets and 'tarn' not in targets:
        server = before.get('tarn') or query(module, tool, 'tarn', result)[0]
        if server == NOT_CONFIGURED:
            fail(module, result, 'veldra needs the tarn server configured on this host, '
                 'and tarn is not configured: put tarn in modules')

    answers = ANSWERS_YES if state == 'absent' and 'tarn' in targets and confirmed else None
    args = [tool, option]
    for name in targets:
        args += ['-m', name]

    if module.check_mode:
        for name in targets:
            result['after'][name] = to_state
        result['changed'] = True
        result['cmd'] = args + ['-f', params_file or '(private parameter file)',
                                '-k', PASSWORD_SHOWN]
        result['msg'] = 'would %s %s' % (verb, ', '.join(targets))
        module.exit_json(**result)

    folder = None
    try:
        if params_file is None:
            folder = tempfile.mkdtemp(prefix='tarncfg-', dir=module.tmpdir)
            params_file = write_params(folder, value_lines)
        args += ['-f', params_file, '-k', password]
        result['cmd'] = shown(args)
        rc, out, err = run_tool(module, args, answers)
    finally:
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)
    result['rc'] = rc
    result['stderr_lines'] = lines(err)
    result['stdout_lines'] = lines(out)

    # The states after the run are asked, never assumed.
    for name in in_play:
        if before[name] != NOT_INSTALLED:
            result['after'][name] = query(module, tool, name, result)[0]
    result['changed'] = state == 'upgraded' or result['after'] != before
    missed = [m for m in targets if result['after'][m] != to_state]
    messages = said(result['stderr_lines'])
    if rc != 0:
        msg = 'tarncfg %s ended with exit status %d' % (option, rc)
        fail(module, result, msg + ': ' + messages if messages else msg)
    if missed:
        msg = 'tarncfg %s ended with exit status 0, but it left %s' % (
            option, ', '.join('%s %s' % (m, result['after'][m]) for m in missed))
        fail(module, result, msg + ': ' + messages if messages else msg)
    result['msg'] = summary(verb, targets)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
