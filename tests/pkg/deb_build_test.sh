#!/usr/bin/env bash
# The Debian source package built twice with dpkg-buildpackage, each time
# from a clean copy of the tree in a folder of its own (different names and
# depths, one after the other), with SOURCE_DATE_EPOCH from the last commit
# and the web page's bundle of the build beside it, as in the source tarball.
# The packages stay in the build folder for the tests that check, compare
# and install them (deb_test, deb_install_test).
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/pkglib.sh"
require dpkg-buildpackage dh git

rm -rf "$pkgout/deb"
SOURCE_DATE_EPOCH=$(source_epoch)
export SOURCE_DATE_EPOCH
for dir in "$pkgout/deb/first" "$pkgout/deb/second/build"; do
    clean_copy "$dir/src" || { fail "cannot copy the tree to $dir/src"; finish; }
    # the web page's bundle as the source tarball carries it, so that the
    # package build needs neither node nor the network
    cp -R "$build/cockpit/dist" "$dir/src/cockpit/dist" || { fail "no web page bundle in $build"; finish; }
    if ! (cd "$dir/src" && dpkg-buildpackage -us -uc -b -j4 >"$dir/build.log" 2>&1); then
        fail "dpkg-buildpackage in $dir failed:"$'\n'"$(tail -30 "$dir/build.log")"
        continue
    fi
    for p in tarncfg libtarnconf1 libtarnconf-dev tarncfg-dbgsym libtarnconf1-dbgsym; do
        [ -f "$dir/${p}_${version}_amd64.deb" ] || fail "$dir: no ${p}_${version}_amd64.deb"
    done
    for p in ansible-collection-tarn-directory cockpit-tarn; do
        [ -f "$dir/${p}_${version}_all.deb" ] || fail "$dir: no ${p}_${version}_all.deb"
    done
    # only the packages are kept, not the copy of the tree and its build
    rm -rf "$dir/src"
done

finish
