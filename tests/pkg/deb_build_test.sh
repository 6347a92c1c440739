#!/usr/bin/env bash
# The Debian source package (3.0 (quilt)) and its binary packages built
# twice with dpkg-buildpackage, each time from a clean copy of the tree in a
# folder of its own (different names and depths, one after the other), with
# SOURCE_DATE_EPOCH from the last commit; the upstream tarball beside each
# copy is the dist target's. The packages stay in the build folder for the
# tests that check, compare and install them (deb_test, deb_install_test,
# deb_autopkgtest_test). The copy gets the web page's bundle of that
# tarball, as the tarball holds it, so that the build needs neither node
# nor the network.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/pkglib.sh"
require dpkg-buildpackage dh git cmake

rm -rf "$pkgout/deb"
SOURCE_DATE_EPOCH=$(source_epoch)
export SOURCE_DATE_EPOCH
# the upstream tarball of the tree as it stands, made by a build of its own
# (with the web page's bundle of the build under test: the sandbox has no
# npm cache, and the package builds no network)
if ! out=$(cmake -S "$src" -B "$scratch/dist" -DBUILD_TESTING=OFF \
    -DTARN_WEB_BUNDLE="$build/cockpit/dist" 2>&1 &&
    cmake --build "$scratch/dist" --target dist 2>&1); then
    fail "cmake --build --target dist: $out"
    finish
fi
for dir in "$pkgout/deb/first" "$pkgout/deb/second/build"; do
    clean_copy "$dir/src" || { fail "cannot copy the tree to $dir/src"; finish; }
    cp "$scratch/dist/tarncfg-$version.tar.gz" "$dir/tarncfg_$version.orig.tar.gz"
    cp -R "$build/cockpit/dist" "$dir/src/cockpit/dist" ||
        { fail "no web page bundle in $build"; finish; }
    if ! (cd "$dir/src" && dpkg-buildpackage -us -uc -j4 >"$dir/build.log" 2>&1); then
        fail "dpkg-buildpackage in $dir failed:"$'\n'"$(tail -30 "$dir/build.log")"
        continue
    fi
    for p in tarncfg libtarnconf1 libtarnconf-dev tarncfg-dbgsym libtarnconf1-dbgsym; do
        [ -f "$dir/${p}_${debversion}_amd64.deb" ] || fail "$dir: no ${p}_${debversion}_amd64.deb"
    done
    for p in ansible-collection-tarn-directory cockpit-tarn; do
        [ -f "$dir/${p}_${debversion}_all.deb" ] || fail "$dir: no ${p}_${debversion}_all.deb"
    done
    for f in "tarncfg_$debversion.dsc" "tarncfg_$debversion.debian.tar.xz"; do
        [ -f "$dir/$f" ] || fail "$dir: no $f"
    done
    # only the packages are kept, not the copy of the tree and its build
    rm -rf "$dir/src"
done

finish
