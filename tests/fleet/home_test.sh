#!/bin/bash
# A simulated host takes nothing from the real root's home: start-up files
# placed there (.bashrc, .profile, .bash_profile) never run inside it, not in
# the shells of sim/host nor in an ssh command on a fleet's host, and its
# /root starts empty.
#   home_test.sh SOURCE_DIR BUILD_DIR
#
# The real home is never touched: the test runs itself again in a private
# mount namespace in which /root is a tmpfs holding the marked start-up
# files. Whatever ends the test, that namespace goes with it.
set -u
if [ "${HOME_TEST_PRIVATE-}" != 1 ]; then
    exec unshare --mount --propagation private -- env HOME_TEST_PRIVATE=1 bash "$0" "$@"
fi
# shellcheck source=tests/support/checks.sh
. "$1/tests/support/checks.sh"
src=$1 build=$2
work=$(mktemp -d "$build/.home-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
marks=$work/marks

mount -n -t tmpfs -o mode=700 tmpfs /root || { fail "cannot mount a stand-in home at /root"; finish; }
for f in .bashrc .profile .bash_profile; do
    # shellcheck disable=SC2016 # the start-up file's shell expands it
    printf 'echo "%s ran in $(cat /proc/1/comm)" >>%q\n' "$f" "$marks" >"/root/$f"
done

# The marked files do run where the real home is seen: the check below
# would see them if they ran inside.
HOME=/root bash -i -c true </dev/null >/dev/null 2>&1
HOME=/root bash -l -c true </dev/null >/dev/null 2>&1
expect_eq "the marks run outside the sandbox" 2 "$(grep -c . "$marks" 2>/dev/null)"
: >"$marks"

# shellcheck disable=SC2016 # the sandbox's shell expands them
out=$("$src/sim/host" --build "$build" -- bash -c '
    ls -A /root; stat -c %a /root
    bash -i -c true </dev/null >/dev/null 2>&1
    bash -l -c true </dev/null >/dev/null 2>&1
    su - root -c true </dev/null >/dev/null 2>&1
    echo done' 2>&1)
expect_eq "the sandbox's home is empty, 0700, and its shells ran" "700
done" "$out"

# An ssh command on a fleet's host runs root's .bashrc there (bash reads it
# when sshd starts it), and the controller's shell starts as a login shell.
out=$("$src/sim/fleet" --build "$build" --hosts 1 -- bash -l -c 'ssh tarn01 "ls -A /root; echo done"' 2>&1)
expect_eq "a fleet's host sees only its own home" ".ssh
done" "$out"

expect_eq "no start-up file of the real home ran inside" "" "$(cat "$marks")"
finish
