# shellcheck shell=bash
# The checks that the shell tests share (tests/sim, tests/pkg): each failed
# check is counted and shown, and finish ends the script with the verdict.
# Sourced by simlib.sh and pkglib.sh.
failures=0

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

# expect_line WHAT TEXT LINE: TEXT holds a line equal to LINE
expect_line() {
    if ! printf '%s\n' "$2" | grep -qxF -e "$3"; then
        fail "$1: no line [$3] in:"$'\n'"$2"
    fi
}

# expect_no_line WHAT TEXT LINE: no line of TEXT is equal to LINE
expect_no_line() {
    if printf '%s\n' "$2" | grep -qxF -e "$3"; then
        fail "$1: unexpected line [$3] in:"$'\n'"$2"
    fi
}

finish() {
    if [ "$failures" -ne 0 ]; then
        printf '%d check(s) failed\n' "$failures"
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
