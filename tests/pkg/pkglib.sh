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
# the Debian packages' version: the project's and the Debian revision
debversion=$version-1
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

# Package builds that several tests share live in the build folder, which
# every sandbox sees: $pkgout/deb holds the two Debian builds.
pkgout=$build/pkgtest

# clean_copy DEST: the files that git tracks, as they stand in the working
# tree (what a fresh checkout plus the changes not yet committed holds)
clean_copy() {
    mkdir -p "$1" &&
        git -C "$src" ls-files -z --cached |
        (cd "$src" && while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done) |
            tar -C "$src" --null -T - -cf - | tar -xf - -C "$1"
}

# the time of the last commit, which reproducible builds take for every file
source_epoch() { git -C "$src" log -1 --format=%ct; }

# check_hardening WHAT FILE...: every protection that hardening-check knows
# for each ELF file. Control-flow protection shows in a binary only when
# every object linked into it has it, the C library's start files among
# them; where those lack it (Debian 12's), the file's own code must carry
# the landing pads that -fcf-protection puts at each function.
check_hardening() {
    local what=$1 f out opts=
    shift
    if ! readelf -n "$(gcc -print-file-name=Scrt1.o)" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
        opts=--nocfprotection
    fi
    for f in "$@"; do
        # shellcheck disable=SC2086 # $opts is one option or none
        out=$(hardening-check $opts "$f" 2>&1) || fail "$what: hardening-check ${f##*/}:"$'\n'"$out"
        if [ -n "$opts" ] && [ "$(objdump -d "$f" | grep -c endbr64)" -lt 20 ]; then
            fail "$what: ${f##*/}: built without -fcf-protection (no landing pads)"
        fi
    done
}

# elf_files FOLDER: the ELF files below FOLDER, debug information aside
elf_files() {
    find "$1" -type f ! -path '*/usr/lib/debug/*' -exec sh -c \
        'for f; do [ "$(head -c4 "$f" | od -An -c | tr -d " ")" = 177ELF ] && echo "$f"; done' sh {} +
}
