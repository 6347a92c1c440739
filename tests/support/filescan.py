"""The search for a secret in the files that a run left behind, which the
Python test drivers share (tests/ansible/run.py and cases.py,
tests/fleet/cases.py)."""

import os
import stat


def files_holding(roots, needle, prune_mounts=False):
    """The regular files below the roots (links are not followed) whose bytes
    hold needle. With prune_mounts, a folder mounted below a root is left
    out: in a sandbox those are the build and source trees bound into its
    /tmp, which hold the sandboxes of other tests while they run. A file
    that goes while the walk reaches it is passed over."""
    found = []
    for root in roots:
        for folder, dirs, files in os.walk(root):
            if prune_mounts:
                dirs[:] = [d for d in dirs if not os.path.ismount(os.path.join(folder, d))]
            for name in files:
                path = os.path.join(folder, name)
                try:
                    if not stat.S_ISREG(os.lstat(path).st_mode):
                        continue
                    with open(path, 'rb') as f:
                        if needle in f.read():
                            found.append(path)
                except FileNotFoundError:
                    continue
    return found
