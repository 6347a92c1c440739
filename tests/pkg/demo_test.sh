#!/usr/bin/env bash
# The demo's transcript, run as scripts/demo.sh runs it but with recorded
# waits: the packages built and installed with the real rpm, the modules
# found through it, installed, queried, removed, and veldra no longer
# offered once TARNxml is erased.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/pkglib.sh"
require rpm rpmbuild git

out=$(sh "$src/scripts/demo.sh" --inside "$build" 2>&1)
rc=$?
expect_eq "demo status" 0 "$rc"

# The transcript's lines that matter, in this order.
expected=(
    "package TARNserv is not installed"
    "package TARNxml is not installed"
    "[exit status 3]"
    "# rpm -qa | sort"
    "TARNpellam-1.0.0-1.x86_64"
    "TARNserv-1.0.0-1.x86_64"
    "TARNxml-1.0.0-1.x86_64"
    "libtarnconf1-$version-1.x86_64"
    "simhost-base-1.0-1.x86_64"
    "tarncfg-$version-1.x86_64"
    "tarncfg-$version-1.x86_64"
    "libtarnconf1-$version-1.x86_64"
    "TARNxml-1.0.0-1.x86_64"
    "# tarncfg -install -f /usr/share/doc/tarncfg/examples/sample-install.inp -k ********"
    "[exit status 0]"
    "tarn: configured (exit status 0)"
    "pellam: configured (exit status 0)"
    "veldra: configured (exit status 0)"
    "ktl.veldra.drivers=TARNDriver,NSCPDriver"
    "veldra: not configured (exit status 1)"
    "(no settings left: every module was removed and the tree name reset)"
    "package TARNxml is not installed"
    "where module can be tarn, pellam"
    "[exit status 1]"
)
# The first expected line not met in order, if any.
missing=$(printf '%s\n' "$out" | awk -v want="$(printf '%s\n' "${expected[@]}")" '
    BEGIN { n = split(want, w, "\n"); i = 1 }
    i <= n && $0 == w[i] { i++ }
    END { if (i <= n) print w[i] }')
expect_eq "transcript lines in order (first missing)" "" "$missing"
[ -z "$missing" ] || printf '%s\n' "$out"
case $out in
*Demo-Secret-1*) fail "the demo's password shows in the transcript" ;;
esac

finish
