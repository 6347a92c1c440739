#!/usr/bin/python3
"""Runs one case of cases.py in a fresh simulated host with a state folder of
its own, then searches every file that the sandbox wrote (the upper layers
of /etc, /usr, /var, /run and /root) for the administrator's password.

    run.py SOURCE_DIR BUILD_DIR CASE
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from cases import PASSWORD  # noqa: E402  pylint: disable=wrong-import-position
from filescan import files_holding  # noqa: E402  pylint: disable=wrong-import-position


def main():
    """Runs the case, then the search; the case's status, or 1 for a find."""
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    source, build, case = sys.argv[1], sys.argv[2], sys.argv[3]
    if shutil.which('ansible-playbook') is None:
        print('ansible-playbook is missing: install ansible-core (scripts/setup.sh)')
        return 1
    state = tempfile.mkdtemp(prefix='ansible-%s.' % case, dir=build)
    try:
        rc = subprocess.call([os.path.join(source, 'sim', 'host'), '--build', build,
                              '--state', state, '--', '/usr/bin/python3',
                              os.path.join(source, 'tests', 'ansible', 'cases.py'), case,
                              os.path.abspath(build)])
        leaks = files_holding([state], PASSWORD.encode())
    finally:
        shutil.rmtree(state, ignore_errors=True)
    for path in leaks:
        print('FAILED the password is in %s' % os.path.relpath(path, state))
    return 1 if leaks else rc


if __name__ == '__main__':
    sys.exit(main())
