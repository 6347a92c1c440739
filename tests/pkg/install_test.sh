#!/usr/bin/env bash
# `cmake --install` into a DESTDIR: every file at its conventional place
# under the prefix, the library's links and SONAME, and nothing of the
# simulated host or the tests.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/pkglib.sh"
require cmake readelf

dest=$scratch/dest
if ! out=$(DESTDIR=$dest cmake --install "$build" 2>&1); then
    fail "cmake --install failed: $out"
    finish
fi

# path under DESTDIR, and what it must be: file, link -> TARGET, or same
# as a source file
layout=(
    "usr/sbin/tarncfg                                file"
    "usr/sbin/tarnconf                               file"
    "usr/sbin/tarnctl                                file"
    "usr/lib/libtarnconf.so.$version                 file"
    "usr/lib/libtarnconf.so.1                        link libtarnconf.so.$version"
    "usr/lib/libtarnconf.so                          link libtarnconf.so.1"
    "usr/include/tarn/confstore.h                    same include/confstore.h"
    "usr/include/tarn/storekeys.h                    same include/storekeys.h"
    "usr/include/tarn/tarnplugin.h                   same include/tarnplugin.h"
    "usr/include/tarn/tarncfg.h                      same include/tarncfg.h"
    "usr/lib/pkgconfig/tarnconf.pc                   file"
    "usr/lib/cmake/tarnconf/tarnconfConfig.cmake     file"
    "usr/lib/cmake/tarnconf/tarnconfConfigVersion.cmake file"
    "usr/lib/cmake/tarnconf/tarnconfTargets.cmake    file"
    "usr/share/doc/tarncfg/examples/sample-install.inp   same doc/sample-install.inp"
    "usr/share/doc/tarncfg/examples/sample-uninstall.inp same doc/sample-uninstall.inp"
    "usr/share/man/man8/tarncfg.8.gz                 file"
    "usr/share/man/man8/tarnconf.8.gz                file"
    "usr/share/man/man8/tarnctl.8.gz                 file"
    "usr/share/man/man5/tarncfg.inp.5.gz             file"
    "usr/share/man/de/man8/tarncfg.8.gz              file"
    "usr/share/man/de/man8/tarnconf.8.gz             file"
    "usr/share/man/de/man8/tarnctl.8.gz              file"
    "usr/share/man/de/man5/tarncfg.inp.5.gz          file"
    "usr/share/bash-completion/completions/tarncfg   same completion/tarncfg"
    "usr/share/bash-completion/completions/tarnconf  same completion/tarnconf"
    "usr/share/bash-completion/completions/tarnctl   same completion/tarnctl"
    "usr/share/locale/de/LC_MESSAGES/install.mo      file"
    "usr/share/ansible/collections/ansible_collections/tarn/directory/galaxy.yml same ansible/galaxy.yml"
    "usr/share/ansible/collections/ansible_collections/tarn/directory/meta/runtime.yml same ansible/meta/runtime.yml"
    "usr/share/ansible/collections/ansible_collections/tarn/directory/plugins/modules/tarncfg.py same ansible/plugins/modules/tarncfg.py"
    "usr/share/ansible/collections/ansible_collections/tarn/directory/examples/fleet.yml same ansible/examples/fleet.yml"
    "usr/share/ansible/collections/ansible_collections/tarn/directory/LICENSE same ansible/LICENSE"
    "usr/share/ansible/collections/ansible_collections/tarn/directory/changelogs/changelog.yaml same ansible/changelogs/changelog.yaml"
    "usr/share/cockpit/tarn/manifest.json            same cockpit/manifest.json"
    "usr/share/cockpit/tarn/index.html               same cockpit/index.html"
    "usr/share/cockpit/tarn/runhelper.py             same cockpit/runhelper.py"
    "usr/share/cockpit/tarn/tarn.js                  file"
    "usr/share/cockpit/tarn/tarn.css                 file"
    "usr/share/cockpit/tarn/po.de.js                 file"
    "usr/share/cockpit/tarn/fonts/RedHatText-Regular.woff2 file"
)
for row in "${layout[@]}"; do
    read -r path kind arg <<<"$row"
    f=$dest/$path
    case $kind in
    file) { [ -f "$f" ] && [ ! -L "$f" ]; } || fail "$path: not installed as a file" ;;
    link) expect_eq "$path" "$arg" "$(readlink "$f" 2>&1)" ;;
    same) cmp -s "$src/$arg" "$f" || fail "$path: not a copy of $arg" ;;
    esac
done

{ [ -x "$dest/usr/sbin/tarncfg" ] && [ -x "$dest/usr/sbin/tarnconf" ]; } || fail "the commands are not executable"
soname=$(readelf -d "$dest/usr/lib/libtarnconf.so.$version" 2>&1 | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
expect_eq "SONAME" libtarnconf.so.1 "$soname"
needed=$(readelf -d "$dest/usr/sbin/tarncfg" 2>&1 | sed -n 's/.*(NEEDED).*\[\(libtarnconf.*\)\]/\1/p')
expect_eq "tarncfg needs" libtarnconf.so.1 "$needed"
# the distributions' changelogs and the collection's start at this version
head -1 "$src/debian/changelog" | grep -q "^tarncfg ($version-1) " ||
    fail "debian/changelog: its first entry is not version $version-1"
grep -q "^Version: *$version$" "$src/packaging/rpm/tarncfg.spec" ||
    fail "tarncfg.spec: not version $version"
grep -q "^version: $version$" "$src/ansible/galaxy.yml" || fail "galaxy.yml: not version $version"
grep -q "^  $version:$" "$src/ansible/changelogs/changelog.yaml" ||
    fail "changelog.yaml: no release $version"

pc=$(cat "$dest/usr/lib/pkgconfig/tarnconf.pc")
expect_line "tarnconf.pc" "$pc" "prefix=/usr"
expect_line "tarnconf.pc" "$pc" "Version: $version"

# Everything lies in the conventional folders under the prefix, and nothing
# of the simulated host or of the tests is installed.
while IFS= read -r f; do
    case ${f#"$dest"/} in
    usr/sbin/* | usr/lib/* | usr/include/tarn/* | usr/share/*) ;;
    *) fail "installed outside the conventional folders: ${f#"$dest"/}" ;;
    esac
    case ${f##*/} in
    *tarnsim* | siminit | simd | libsimwaits.so | libtarninst* | libtarn_pellam* | libxqinst* | *_test)
        fail "a file of the simulated host or the tests is installed: ${f#"$dest"/}" ;;
    esac
done < <(find "$dest" ! -type d)

finish
