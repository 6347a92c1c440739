# shellcheck shell=bash
# Helpers for the package tests, which run inside the simulated host (so
# rpm's database, the store and /tmp are the sandbox's): sourced by
# tests/pkg/*_test.sh with the source folder, the build folder and the
# project version as $1, $2, $3.
# shellcheck disable=SC2034 # the scripts that source this use these names
set -u
src=${1:?source folder}
build=${2:?build folder}
version=${3:?project version}
# shellcheck source=tests/support/checks.sh
. "$src/tests/support/checks.sh"

scratch=$(mktemp -d /tmp/pkgtest.XXXXXXXX)
trap 'rm -rf "$scratch"' EXIT

# require TOOL...: the package tools that setup.sh installs
require() {
    local t
    for t in "$@"; do
        command -v "$t" >/dev/null || { echo "FAIL: $t not found (run scripts/setup.sh)"; exit 1; }
    done
}
