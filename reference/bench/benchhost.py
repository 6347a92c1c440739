#!/usr/bin/python3
"""The host side of the join benchmark (join_bench.py), run over SSH:

    benchhost.py fill N | join-timed ADDRESS | byhand-timed ADDRESS | uninstall

The password comes on the standard input. Prints one line of JSON."""
import json
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'reference'))
from reflib import LDAPI, new_tree_values, run_tool, sh, write_inp  # noqa: E402

TREE = 'BENCHTREE'
SUFFIX = 'dc=' + TREE
ADMIN = 'cn=admin,o=corp,' + SUFFIX
LAST = 'cn=last,o=corp,' + SUFFIX
ROOT = 'gidNumber=0+uidNumber=0,cn=peercred,cn=external,cn=auth'
# a bound for every wait of the benchmark
BOUND = 600


def count(url_ldapi):
    out = sh(['ldapsearch', '-Q', '-LLL', '-Y', 'EXTERNAL', '-H', url_ldapi, '-b', SUFFIX,
              '(objectClass=*)', '1.1'], ok=None).stdout
    return out.count('dn: ')


def present(url_ldapi, dn):
    return sh(['ldapsearch', '-Q', '-Y', 'EXTERNAL', '-H', url_ldapi, '-b', dn, '-s', 'base',
               '1.1'], ok=None).returncode == 0


def csns(out):
    return {line.split(': ', 1)[1] for line in out.splitlines() if line.startswith('contextCSN: ')}


def provider_csns(provider, password):
    return csns(sh(['ldapsearch', '-LLL', '-x', '-H', provider, '-D', ADMIN, '-y', '/dev/stdin',
                    '-b', SUFFIX, '-s', 'base', 'contextCSN'], input_text=password).stdout)


def await_complete(url_ldapi, want, t0):
    """Seconds from t0 until the copy's state (its contextCSN values) holds
    every change of the provider's, polled without a pause."""
    deadline = time.monotonic() + BOUND
    while not want <= csns(sh(['ldapsearch', '-Q', '-LLL', '-Y', 'EXTERNAL', '-H', url_ldapi,
                               '-b', SUFFIX, '-s', 'base', 'contextCSN'], ok=None).stdout):
        if time.monotonic() > deadline:
            sys.exit('the copy did not complete')
    return time.monotonic() - t0


def main():
    action, args = sys.argv[1], sys.argv[2:]
    # BENCH_DBDIR: where both databases go (the module's DB Files Dir and
    # the replica by hand's folder), e.g. on a tmpfs to leave out the flushes
    base = os.environ.get('BENCH_DBDIR', '/var/tmp')
    password = sys.stdin.readline().rstrip('\n')
    result = {}
    if action == 'new':
        write_inp('/root/new.inp', new_tree_values(tree=TREE))
        status, out = run_tool(['-install', '-m', 'tarn', '-f', '/root/new.inp'], password=password)
        result = {'status': status}
    elif action == 'fill':
        n = int(args[0])
        ldif = ''.join('dn: cn=p%d,o=corp,%s\nobjectClass: inetOrgPerson\ncn: p%d\nsn: P%d\n'
                       'mail: p%d@example.org\ndescription: entry %d of the benchmark\n\n'
                       % (i, SUFFIX, i, i, i, i) for i in range(n))
        ldif += 'dn: %s\nobjectClass: person\ncn: last\nsn: L\n\n' % LAST
        sh(['ldapadd', '-Q', '-Y', 'EXTERNAL', '-H', LDAPI], input_text=ldif)
        result = {'count': count(LDAPI)}
    elif action == 'join-timed':
        values = [(k, 'NO' if k == 'Create TARN Tree' else v)
                  for k, v in new_tree_values(tree=TREE, dbdir=base + '/tarn-dib')]
        write_inp('/root/join.inp', values + [('IP Address', args[0])])
        t0 = time.monotonic()
        status, out = run_tool(['-install', '-m', 'tarn', '-f', '/root/join.inp'],
                               password=password)
        tool = time.monotonic() - t0
        if status != 0:
            sys.exit('join failed:\n' + out)
        total = await_complete(LDAPI, provider_csns('ldap://%s:389/' % args[0], password), t0)
        result = {'tool': tool, 'complete': total, 'count': count(LDAPI)}
    elif action == 'uninstall':
        write_inp('/root/un.inp', [('Admin Name and Context', 'CN=admin.O=corp')])
        status, out = run_tool(['-uninstall', '-m', 'tarn', '-f', '/root/un.inp'],
                               password=password,
                               answers=[(r'Proceed with removal of server\?', 'y')])
        result = {'status': status}
    elif action == 'byhand-timed':
        # the replication set up by hand: one consumer of the first server
        # with the replicator's identity, no module, no tool
        provider = 'ldap://%s:389/' % args[0]
        token = sh(['ldapsearch', '-LLL', '-o', 'ldif-wrap=no', '-x', '-H', provider, '-D', ADMIN,
                    '-y', '/dev/stdin', '-b', 'cn=replicator,' + SUFFIX, '-s', 'base',
                    'description'], input_text=password).stdout.split('description: ')[1].split()[0]
        # on the file system of the module's database folder, as the
        # flushes of each received change cost the same there
        d = tempfile.mkdtemp(dir=base)
        conf, db, run = d + '/slapd.d', d + '/db', d + '/run'
        for p in (conf, db, run):
            os.mkdir(p)
        ldapi = 'ldapi://' + (run + '/ldapi').replace('/', '%2F')
        config = ('dn: cn=config\nobjectClass: olcGlobal\ncn: config\nolcPidFile: %s/pid\n\n'
                  'dn: cn=module{0},cn=config\nobjectClass: olcModuleList\ncn: module{0}\n'
                  'olcModulePath: /usr/lib/ldap\nolcModuleLoad: back_mdb\n\n'
                  'dn: cn=schema,cn=config\nobjectClass: olcSchemaConfig\ncn: schema\n\n' % run)
        for s in ('core', 'cosine', 'nis', 'inetorgperson'):
            config += 'include: file:///etc/ldap/schema/%s.ldif\n\n' % s
        config += ('dn: olcDatabase={-1}frontend,cn=config\nobjectClass: olcDatabaseConfig\n'
                   'objectClass: olcFrontendConfig\nolcDatabase: {-1}frontend\n\n'
                   'dn: olcDatabase={0}config,cn=config\nobjectClass: olcDatabaseConfig\n'
                   'olcDatabase: {0}config\n\n'
                   'dn: olcDatabase={1}mdb,cn=config\nobjectClass: olcDatabaseConfig\n'
                   'objectClass: olcMdbConfig\nolcDatabase: {1}mdb\nolcSuffix: %s\n'
                   'olcRootDN: %s\nolcDbDirectory: %s\nolcDbMaxSize: 1073741824\n'
                   'olcDbIndex: objectClass eq\nolcDbIndex: entryCSN,entryUUID eq\n'
                   'olcLimits: dn.exact=%s size=unlimited\n'
                   'olcAccess: to * by dn.exact=%s manage\n'
                   'olcSyncrepl: rid=900 provider=%s bindmethod=simple binddn="cn=replicator,%s" '
                   'credentials=%s searchbase="%s" type=refreshAndPersist retry="1 +" timeout=5\n\n'
                   % (SUFFIX, ADMIN, db, ROOT, ROOT, provider, SUFFIX, token, SUFFIX))
        want = provider_csns(provider, password)
        t0 = time.monotonic()
        sh(['slapadd', '-q', '-F', conf, '-n', '0'], input_text=config)
        sh(['slapd', '-F', conf, '-h', ldapi])
        total = await_complete(ldapi, want, t0)
        result = {'complete': total, 'count': count(ldapi)}
        with open(run + '/pid') as f:
            pid = int(f.read())
        os.kill(pid, 15)
        while os.path.exists('/proc/%d' % pid):
            time.sleep(0.01)
        shutil.rmtree(d)
    print(json.dumps(result))


if __name__ == '__main__':
    main()
