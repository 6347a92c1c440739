# Helpers for the simulated host's own tests, which run on the real host:
# sourced by tests/sim/*_test.sh with the source and build folders as $1, $2.
set -u
src=${1:?source folder}
build=${2:?build folder}
host=$src/sim/host
failures=0

# A scratch folder in the build folder, which the sandbox sees as well (its
# /tmp is a fresh one); removed at the end.
scratch=$(mktemp -d "$build/simtest.XXXXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
    printf 'FAIL: %s\n' "$*"
    failures=$((failures + 1))
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
    if [ "$2" != "$3" ]; then
        fail "$1: expected [$2], got [$3]"
    fi
}

# expect_has WHAT TEXT NEEDLE: TEXT holds a line equal to NEEDLE
expect_line() {
    if ! printf '%s\n' "$2" | grep -qxF -e "$3"; then
        fail "$1: no line [$3] in:"$'\n'"$2"
    fi
}

expect_no_line() {
    if printf '%s\n' "$2" | grep -qxF -e "$3"; then
        fail "$1: unexpected line [$3] in:"$'\n'"$2"
    fi
}

# in_sandbox [RUNNER OPTIONS] -- : runs the script on stdin with bash inside
# the simulated host; stdout and stderr of the run go to $out, status to $rc.
in_sandbox() {
    out=$("$host" --build "$build" "$@" bash -s 2>&1)
    rc=$?
}

finish() {
    if [ "$failures" -ne 0 ]; then
        printf '%d check(s) failed\n' "$failures"
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
