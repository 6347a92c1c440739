#!/usr/bin/python3
"""The reference edition on a simulated fleet (sim/fleet --reference), run
on the controller:

    fleetcase.py SOURCE_DIR

ansible/examples/reference.yml converges (the tree and the account module
on the first host, the others joined as replicas with the account module)
and every host resolves the user added on the first; a rerun changes
nothing; a replica cut off the network by nftables while a user is added
resolves it once the cut is healed; the account module removed from one
replica with state: absent leaves the others resolving and that host's
nsswitch.conf as before; the password in no process's arguments on the
first host and a replica during the plays and in no file of any host."""
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'support'))
from filescan import files_holding  # noqa: E402
from reflib import Failure, check, outcome  # noqa: E402

PASSWORD = "Fl33t'ref\"pw-7"
HOSTS = os.environ.get('FLEET_HOSTS', '').split()
RUN = os.environ.get('FLEET_RUN', '')
WORK = tempfile.mkdtemp(prefix='reffleet.')
LDAPI = 'ldapi://%2Frun%2Ftarnldap%2Fldapi'
BASE = 'o=corp,dc=CORP_TREE'
# seconds a change may take to reach a host, also after a healed cut
BOUND = 180


def ssh(host, command, input_text=None, ok=(0,)):
    proc = subprocess.run(['ssh', host, command], input=input_text or '', text=True,
                          capture_output=True, timeout=300)
    if ok is not None and proc.returncode not in ok:
        raise Failure('ssh %s %r: status %d\n%s%s'
                      % (host, command, proc.returncode, proc.stdout, proc.stderr))
    return proc


def resolves(host, user):
    """The passwd line host resolves for user, polled (the cache told to
    forget a miss each time) for at most BOUND seconds; None if none."""
    deadline = time.monotonic() + BOUND
    while True:
        proc = ssh(host, 'getent passwd %s || { nscd -i passwd; exit 2; }' % user, ok=None)
        if proc.returncode == 0:
            return proc.stdout.strip()
        if time.monotonic() > deadline:
            return None


def add_user(host, user, uid):
    ssh(host, 'ldapadd -Q -Y EXTERNAL -H %s' % LDAPI, input_text=(
        'dn: uid=%s,%s\nobjectClass: inetOrgPerson\nobjectClass: posixAccount\nuid: %s\n'
        'cn: %s\nsn: %s\nuidNumber: %d\ngidNumber: %d\nhomeDirectory: /home/%s\n\n'
        % (user, BASE, user, user, user, uid, uid, user)))


def settings():
    with open(os.path.join(HERE, '..', '..', 'ansible', 'examples', 'ansible.cfg')) as f:
        text = f.read()
    out = {}
    for key, var in (('pipelining', 'ANSIBLE_PIPELINING'), ('ssh_args', 'ANSIBLE_SSH_ARGS')):
        for line in text.splitlines():
            if line.split('=')[0].strip() == key:
                out[var] = line.split('=', 1)[1].strip()
    return out


ENV = dict(os.environ, **settings())
ENV.update(TARN_PASSWORD=PASSWORD, ANSIBLE_NOCOLOR='1', ANSIBLE_FORKS=str(max(len(HOSTS), 1)),
           ANSIBLE_HOST_KEY_CHECKING='True', ANSIBLE_NO_TARGET_SYSLOG='1')
EXTRA = {'tarn_admin_password': "{{ lookup('ansible.builtin.env', 'TARN_PASSWORD') }}",
         'tarn_first_address': '198.18.0.11'}


def play(name, book, limit=None):
    """ansible-playbook's status, its output and each host's recap counts."""
    extra = os.path.join(WORK, 'extra.json')
    with open(extra, 'w') as f:
        json.dump(EXTRA, f)
    cmd = ['ansible-playbook', book, '-e', '@' + extra]
    start = time.monotonic()
    if limit:
        cmd += ['--limit', limit]
    run = subprocess.run(cmd, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, stdin=subprocess.DEVNULL, timeout=1200, check=False)
    print('%s: %.1f s on %d hosts' % (name, time.monotonic() - start, len(HOSTS)), flush=True)
    with open(os.path.join(WORK, name + '.log'), 'w') as f:
        f.write(run.stdout)
    check(PASSWORD not in run.stdout, '%s: the password in the output' % name)
    stats = {}
    for line in run.stdout.split('PLAY RECAP', 1)[-1].splitlines():
        words = line.split()
        if len(words) > 2 and words[1] == ':':
            stats[words[0]] = {k: int(v) for k, v in (w.split('=') for w in words[2:] if '=' in w)}
    return run.returncode, run.stdout, stats


class Pollers:
    """On the first host and one replica (the two roles a host can have), a
    process reading every process's arguments over and over while the plays
    run (tests/reference/argscan.py over SSH): each keeps a core busy, so
    not one on every host."""

    def __init__(self):
        self.procs = {}
        for host in HOSTS[:2]:
            proc = subprocess.Popen(['ssh', host, 'python3', os.path.join(HERE, 'argscan.py')],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            proc.stdin.write(PASSWORD + '\n')
            proc.stdin.flush()
            self.procs[host] = proc
        for host, proc in self.procs.items():
            check(proc.stdout.readline().strip() == 'scanning', '%s: no argument poller' % host)

    def finish(self):
        reports = {}
        for host, proc in self.procs.items():
            proc.stdin.close()
            reports[host] = proc.stdout.read().strip()
            proc.wait()
        return reports


def fleet(book):
    nsswitch = {h: ssh(h, 'cat /etc/nsswitch.conf').stdout for h in HOSTS}
    pollers = Pollers()
    rc, out, stats = play('converge', book)
    check(rc == 0, 'the play failed (%d):\n%s' % (rc, out[-4000:]))
    for host in HOSTS:
        line = ('%s: getent passwd tarnproof: tarnproof:*:7001:7001:tarnproof:/home/tarnproof:'
                % host)
        check(line in out, '%s did not resolve the user:\n%s' % (host, out[-3000:]))
        check(stats.get(host, {}).get('failed', 1) == 0, '%s failed: %s' % (host, stats))

    rc, out, stats = play('rerun', book)
    check(rc == 0 and all(stats.get(h, {}).get('changed', 1) == 0 for h in HOSTS),
          'the rerun changed something: %s\n%s' % (stats, out[-3000:]))

    # a replica cut off the LDAP traffic of the fleet, its own socket kept
    cut = HOSTS[2] if len(HOSTS) > 2 else HOSTS[-1]
    ssh(cut, 'nft -f -', input_text=(
        'table inet tarncut {\n'
        ' chain in { type filter hook input priority 0; iifname "eth0" tcp dport 389 drop;'
        ' iifname "eth0" tcp sport 389 drop; }\n'
        ' chain out { type filter hook output priority 0; oifname "eth0" tcp dport 389 drop;'
        ' oifname "eth0" tcp sport 389 drop; }\n}\n'))
    add_user(HOSTS[0], 'tarncut', 7002)
    other = [h for h in HOSTS if h not in (HOSTS[0], cut)]
    for host in other[:1] + [HOSTS[0]]:
        check(resolves(host, 'tarncut'), '%s does not resolve the user added during the cut'
              % host)
    found = ssh(cut, 'ldapsearch -LLL -Q -Y EXTERNAL -H %s -b uid=tarncut,%s -s base 1.1'
                % (LDAPI, BASE), ok=None)
    check(found.returncode == 32, 'the cut did not keep the user from %s' % cut)
    ssh(cut, 'nft delete table inet tarncut')
    line = resolves(cut, 'tarncut')
    check(line and ':7002:' in line, '%s does not resolve the user after the cut healed' % cut)

    # the account module removed from the last replica
    gone = HOSTS[-1]
    absent = os.path.join(WORK, 'absent.yml')
    with open(absent, 'w') as f:
        f.write('- hosts: %s\n  gather_facts: false\n  tasks:\n'
                '    - tarn.directory.tarncfg:\n        state: absent\n'
                '        modules: [pellam]\n'
                '        admin_password: "{{ tarn_admin_password }}"\n'
                '        params: "{{ tarn_params }}"\n' % gone)
    # the example's group_vars reach an extra play through its folder
    os.symlink(os.path.join(os.path.dirname(book), 'group_vars'),
               os.path.join(WORK, 'group_vars'))
    rc, out, stats = play('absent', absent)
    check(rc == 0, 'state: absent failed (%d):\n%s' % (rc, out[-3000:]))
    check(ssh(gone, 'getent passwd tarnproof', ok=None).returncode == 2,
          '%s still resolves the user' % gone)
    check(ssh(gone, 'cat /etc/nsswitch.conf').stdout == nsswitch[gone],
          '%s: nsswitch.conf differs from before' % gone)
    for host in HOSTS:
        if host != gone:
            check(resolves(host, 'tarnproof'), '%s stopped resolving after the removal' % host)

    reports = pollers.finish()
    for host, report in reports.items():
        check(report.startswith('seen ') and report.endswith(' holding 0'),
              '%s: the password in a process\'s arguments: %s' % (host, report))
    holding = files_holding([RUN, '/tmp'], PASSWORD.encode(), prune_mounts=True)
    check(not holding, 'files holding the password: %s' % holding)


def main():
    book = os.path.join(HERE, '..', '..', 'ansible', 'examples', 'reference.yml')
    return outcome('reference fleet', lambda: fleet(book))


if __name__ == '__main__':
    sys.exit(main())
