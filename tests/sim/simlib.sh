# shellcheck shell=bash
# Helpers for the simulated host's own tests, which run on the real host:
# sourced by tests/sim/*_test.sh with the source and build folders as $1, $2.
# shellcheck disable=SC2034 # the scripts that source this use these names
set -u
src=${1:?source folder}
build=${2:?build folder}
host=$src/sim/host
# shellcheck source=tests/support/checks.sh
. "$src/tests/support/checks.sh"

# A scratch folder in the build folder, which the sandbox sees as well (its
# /tmp is a fresh one); removed at the end.
scratch=$(mktemp -d "$build/simtest.XXXXXXXX")
trap 'rm -rf "$scratch"' EXIT

# in_sandbox [RUNNER OPTIONS] -- : runs the script on stdin with bash inside
# the simulated host; stdout and stderr of the run go to $out, status to $rc.
in_sandbox() {
    out=$("$host" --build "$build" "$@" bash -s 2>&1)
    rc=$?
}
