#!/usr/bin/env bash
# The reference demo's transcript (scripts/demo.sh --reference, with
# recorded waits): the reference edition of TARNserv built and installed
# with the real rpm, the install on a real slapd, the ldapsearch that shows
# the tree, its administrator and the server object, and the uninstall that
# removes them; the password on no command line and not in the transcript.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/../pkg/pkglib.sh"
require rpm rpmbuild git slapd ldapsearch

out=$(sh "$src/scripts/demo.sh" --inside "$build" reference 2>&1)
rc=$?
expect_eq "demo status" 0 "$rc"

expected=(
    "TARNserv-1.0.0-1.reference.x86_64"
    "tarn: configured (exit status 0)"
    "dn: dc=DEMO_TREE"
    "dn: o=corp,dc=DEMO_TREE"
    "dn: ou=servers,o=corp,dc=DEMO_TREE"
    "dn: cn=admin,o=corp,dc=DEMO_TREE"
    "ipHostNumber: 127.0.0.1"
    "ktl.tarn.dibdir=/var/tarn/dib"
    "Proceed with removal of server?  (y/n): y (answered by the demo)"
    "[exit status 0]"
    "tarn: not configured (exit status 1)"
    "ldap_sasl_interactive_bind: Can't contact LDAP server (-1)"
    "(no settings left: every module was removed and the tree name reset)"
)
missing=$(printf '%s\n' "$out" | awk -v want="$(printf '%s\n' "${expected[@]}")" '
    BEGIN { n = split(want, w, "\n"); i = 1 }
    i <= n && $0 == w[i] { i++ }
    END { if (i <= n) print w[i] }')
expect_eq "transcript lines in order (first missing)" "" "$missing"
case $out in
*"dn: cn="*",ou=servers,o=corp,dc=DEMO_TREE"*) ;;
*) fail "no server object in the transcript" ;;
esac
[ -z "$missing" ] || printf '%s\n' "$out"
case $out in
*Demo-Secret-1*) fail "the demo's password shows in the transcript" ;;
esac
finish
