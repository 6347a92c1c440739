# Helpers for the package tests, which run inside the simulated host (so
# rpm's database, the store and /tmp are the sandbox's): sourced by
# tests/pkg/*_test.sh with the source folder, the build folder and the
# project version as $1, $2, $3.
set -u
src=${1:?source folder}
build=${2:?build folder}
version=${3:?project version}
failures=0

scratch=$(mktemp -d /tmp/pkgtest.XXXXXXXX)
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

# expect_line WHAT TEXT LINE: TEXT holds a line equal to LINE
expect_line() {
    if ! printf '%s\n' "$2" | grep -qxF -e "$3"; then
        fail "$1: no line [$3] in:"$'\n'"$2"
    fi
}

# require TOOL...: the package tools that setup.sh installs
require() {
    local t
    for t in "$@"; do
        command -v "$t" >/dev/null || { echo "FAIL: $t not found (run scripts/setup.sh)"; exit 1; }
    done
}

finish() {
    if [ "$failures" -ne 0 ]; then
        printf '%d check(s) failed\n' "$failures"
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
