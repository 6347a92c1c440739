#!/usr/bin/python3
"""One step of the joining case on a host of the fleet, run there over SSH:

    hostcmd.py layout BUILD | new | join ADDRESS | upgrade | uninstall ANSWER |
               add DN | has DN | state

The password comes on the standard input (never on a command line). The
result is one line of JSON on the standard output."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reflib import (LDAPI, dns, lay_out, ldapsearch, new_tree_values, run_tool, sh,  # noqa: E402
                    write_inp)

TREE = 'JOINTREE'
SUFFIX = 'dc=' + TREE
RETRY = r'Retry the operation with new inputs\? \(y/n\):'
REMOVAL = r'Proceed with removal of server\?'


def main():
    action, args = sys.argv[1], sys.argv[2:]
    password = (sys.stdin.readline().rstrip('\n')
                if action in ('new', 'join', 'upgrade', 'uninstall') else '')
    result = {}
    if action == 'layout':
        # the server listens on the host's own address in its namespace
        lay_out(args[0], listen='')
    elif action in ('new', 'join'):
        values = new_tree_values(tree=TREE)
        if action == 'join':
            values = [(k, 'NO' if k == 'Create TARN Tree' else v) for k, v in values]
            values.append(('IP Address', args[0]))
        write_inp('/root/install.inp', values)
        status, out = run_tool(['-install', '-m', 'tarn', '-f', '/root/install.inp'],
                               password=password, answers=[(RETRY, 'n')])
        result = {'status': status, 'out': out}
    elif action == 'upgrade':
        write_inp('/root/up.inp', [('Admin Name and Context', 'CN=admin.O=corp')])
        status, out = run_tool(['-upgrade', '-m', 'tarn', '-f', '/root/up.inp'],
                               password=password, answers=[(RETRY, 'n')])
        result = {'status': status, 'out': out}
    elif action == 'uninstall':
        write_inp('/root/un.inp', [('Admin Name and Context', 'CN=admin.O=corp')])
        status, out = run_tool(['-uninstall', '-m', 'tarn', '-f', '/root/un.inp'],
                               password=password, answers=[(REMOVAL, args[0]), (RETRY, 'n')])
        result = {'status': status, 'out': out}
    elif action == 'add':
        rdn = args[0].split(',')[0].split('=')[1]
        sh(['ldapadd', '-Q', '-Y', 'EXTERNAL', '-H', LDAPI],
           input_text='dn: %s\nobjectClass: person\ncn: %s\nsn: %s\n\n' % (args[0], rdn, rdn))
    elif action == 'has':
        result = {'found': ldapsearch(args[0], scope='base', ok=None).returncode == 0}
    elif action == 'state':
        conf = sh(['tarnconf', 'list'], ok=None).stdout
        result = {'query': sh(['tarncfg', '-q', 'tarn'], ok=None).returncode,
                  'instance': os.path.exists('/etc/opt/tarn/ldap'),
                  'context_key': 'ktl.tarn.server-context=' in conf,
                  'servers': dns(ldapsearch(SUFFIX, filt='(objectClass=ipHost)',
                                            ok=None).stdout)}
    print(json.dumps(result))


if __name__ == '__main__':
    main()
