"""What the reference module's cases share: the reference edition laid out
in the simulated host, a free port of 127.0.0.1 for its server, parameter
files, a run of tarncfg on a pseudo-terminal that answers its questions,
and searches of the instance."""
import io
import os
import shutil
import socket
import subprocess

import pexpect

TOOL = '/usr/sbin/tarncfg'
PASSWORD = 'Ref-s3cret-9f2'
LDAPI = 'ldapi://%2Frun%2Ftarnldap%2Fldapi'
INIT = '/etc/rc.d/init.d/tarnldap'
# the install components of the edition: server, account and sync modules, SLP agent
COMPONENTS = ('reference', 'reference-pellam', 'reference-xq', 'reference-slp')
REAL_NSCD = '/usr/lib/tarnsim/nscd.debian'
# every wait of a case is bounded by this many seconds
BOUND = 240


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def outcome(name, body):
    """Runs body, prints 'ok NAME' or 'FAIL NAME: why', and gives the exit
    status of the case."""
    try:
        body()
    except Failure as e:
        print('FAIL %s: %s' % (name, e))
        return 1
    print('ok %s' % name)
    return 0


def run_case(cases, argv):
    """Runs the case named in argv[1] (the function case_NAME of cases)
    with the build folder argv[2]."""
    case, build = argv[1], argv[2]
    return outcome(case, lambda: cases['case_' + case](build))


def sh(cmd, input_text=None, ok=(0,)):
    proc = subprocess.run(cmd, shell=isinstance(cmd, str), input=input_text, text=True,
                          capture_output=True)
    if ok is not None and proc.returncode not in ok:
        raise Failure('%r: status %d\n%s%s' % (cmd, proc.returncode, proc.stdout, proc.stderr))
    return proc


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def lay_out(build, listen=None):
    """The reference edition over the stand-in: the module at /usr/lib, its
    init script, and the address its server listens on."""
    for component in COMPONENTS:
        sh(['cmake', '--install', build, '--component', component, '--prefix', '/usr'])
    # Debian's name-service cache in place of the stand-in's
    if os.path.exists(REAL_NSCD):
        shutil.copy2(REAL_NSCD, '/usr/sbin/nscd')
    if listen is None:
        listen = '127.0.0.1:%d' % free_port()
    if listen:
        os.makedirs('/etc/default', exist_ok=True)
        with open('/etc/default/tarnldap', 'w') as f:
            f.write('LISTEN=%s\n' % listen)
    return listen


def write_inp(path, values):
    with open(path, 'w') as f:
        for label, value in values:
            f.write('%s:%s\n' % (label, value))


def new_tree_values(tree='REFTREE', dbdir='/var/tarn/dib', context='OU=servers.O=corp'):
    return [('Admin Name and Context', 'CN=admin.O=corp'), ('Tree Name', tree),
            ('Create TARN Tree', 'YES'), ('Server Context', context),
            ('DB Files Dir', dbdir)]


def run_tool(args, password=PASSWORD, answers=()):
    """tarncfg with args on a pseudo-terminal; every password prompt gets
    password, each (question, answer) of answers in turn. Returns (status,
    everything the tool printed)."""
    env = {'PATH': os.environ['PATH'], 'TERM': 'dumb', 'HOME': '/root'}
    if 'LD_PRELOAD' in os.environ:
        env['LD_PRELOAD'] = os.environ['LD_PRELOAD']
    log = io.StringIO()
    child = pexpect.spawn(TOOL, list(args), encoding='utf-8', timeout=BOUND, env=env)
    child.logfile_read = log
    answers = list(answers)
    patterns = [r'password for [^\r\n]*:', pexpect.EOF] + [q for q, _ in answers]
    while True:
        i = child.expect(patterns)
        if i == 0:
            child.sendline(password)
        elif i == 1:
            break
        else:
            child.sendline(answers[i - 2][1])
            answers[i - 2] = ('\0never\0', '')
    child.close()
    return child.exitstatus, log.getvalue().replace('\r\n', '\n')


def ldapsearch(base, scope='sub', filt='(objectClass=*)', attrs=('dn',), url=None, bind=None,
               password=None, ok=(0,)):
    cmd = ['ldapsearch', '-LLL', '-o', 'ldif-wrap=no']
    if url is None:
        cmd += ['-Q', '-Y', 'EXTERNAL', '-H', LDAPI]
    else:
        cmd += ['-x', '-H', url]
    pw = None
    if bind:
        cmd += ['-D', bind, '-y', '/dev/stdin']
        pw = password
    cmd += ['-b', base, '-s', scope, filt] + list(attrs)
    return sh(cmd, input_text=pw, ok=ok)


def dns(ldif):
    return [line[4:] for line in ldif.splitlines() if line.startswith('dn: ')]
