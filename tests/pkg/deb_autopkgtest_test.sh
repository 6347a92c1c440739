#!/usr/bin/env bash
# The autopkgtest tests of debian/tests run by autopkgtest itself on the
# packages of deb_build_test, with the simulated host as the testbed (its
# null virtualisation server: the tests run here, as root; sim/host
# --real-rpm, so that rpm is the real one and finds no TARN module, and the
# stand-ins of the simulated host taken away).
# autopkgtest installs the packages and each test's dependencies with apt
# from a repository of its own; the Debian archive stays out of it (the
# dependencies are installed already, scripts/setup.sh), so that the run
# needs no network and its closing apt-get update is quick.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/pkglib.sh"
require autopkgtest apt-get rpm

first=$pkgout/deb/first
dsc=$first/tarncfg_$debversion.dsc
debs=("$first/tarncfg_${debversion}_amd64.deb" "$first/libtarnconf1_${debversion}_amd64.deb"
    "$first/libtarnconf-dev_${debversion}_amd64.deb"
    "$first/ansible-collection-tarn-directory_${debversion}_all.deb")
for f in "$dsc" "${debs[@]}"; do [ -f "$f" ] || { fail "no $f (deb_build_test)"; finish; }; done

# The testbed as a host without the simulated one's stand-ins: no service
# scripts, no stand-in nscd, no scenario, no recorded waits (the sandbox's
# own files: its overlays take the removals).
# shellcheck source=sim/simpaths.sh
. "$src/sim/simpaths.sh"
rm -rf "$sim_init_dir" "$sim_scenario" /usr/sbin/nscd
unset LD_PRELOAD

# apt in the sandbox is given no archive (its /etc is the sandbox's own);
# autopkgtest adds its repository
: >/etc/apt/sources.list
rm -f /etc/apt/sources.list.d/*

out=$scratch/autopkgtest
autopkgtest --output-dir "$out" "${debs[@]}" "$dsc" -- null >"$scratch/autopkgtest.log" 2>&1
rc=$?
expect_eq "autopkgtest's status" 0 "$rc"
tests=$(sed -n 's/^Tests: //p' "$src/debian/tests/control" | tr ' ' '\n' | sed '/^$/d')
expect_eq "tests in debian/tests/control" "tool tarnctl-status tarnconf client ansible-doc" "$(printf '%s\n' "$tests" | xargs)"
for t in $tests; do
    expect_line "autopkgtest's summary" "$(sed 's/  */ /g' "$out/summary" 2>&1)" "$t PASS"
done
if [ "$failures" != 0 ]; then
    for t in $tests; do
        [ -s "$out/$t-stderr" ] && printf -- '--- %s, stderr:\n%s\n' "$t" "$(cat "$out/$t-stderr")"
        [ -s "$out/$t-stdout" ] && printf -- '--- %s, stdout:\n%s\n' "$t" "$(cat "$out/$t-stdout")"
    done
    printf -- '--- autopkgtest, last lines:\n%s\n' "$(tail -30 "$scratch/autopkgtest.log")"
fi

finish
