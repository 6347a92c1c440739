"""The search for a secret in the files that a run left behind, and the tag
under which the stand-ins trace a password instead of the password, which
the Python test drivers share (tests/ansible/run.py and cases.py,
tests/fleet/cases.py, tests/web/webtest.py)."""

import hashlib
import os
import stat


def password_tag(password):
    """The password as the stand-ins' trace shows it: "pw:" and the first 12
    hex digits of its SHA-256."""
    return 'pw:' + hashlib.sha256(password.encode()).hexdigest()[:12]


def files_holding(roots, needle, prune_mounts=False, since=None, follow_links=False):
    """The regular files below the roots whose bytes hold needle. Links are
    not followed unless follow_links is set (then a link to a regular file
    is read through); with since, only files changed at or after that time
    (the entry's own mtime) count. With prune_mounts, a folder mounted below
    a root is left out: in a sandbox those are the build and source trees
    bound into its /tmp, which hold the sandboxes of other tests while they
    run. A file that goes while the walk reaches it is passed over."""
    found = []
    for root in roots:
        for folder, dirs, files in os.walk(root):
            if prune_mounts:
                dirs[:] = [d for d in dirs if not os.path.ismount(os.path.join(folder, d))]
            for name in files:
                path = os.path.join(folder, name)
                try:
                    entry = os.lstat(path)
                    if since is not None and entry.st_mtime < since:
                        continue
                    mode = os.stat(path).st_mode if follow_links else entry.st_mode
                    if not stat.S_ISREG(mode):
                        continue
                    with open(path, 'rb') as f:
                        if needle in f.read():
                            found.append(path)
                except FileNotFoundError:
                    continue
    return found
