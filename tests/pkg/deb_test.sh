#!/usr/bin/env bash
# The Debian packages of deb_build_test: lintian of the source and binary
# packages, the source format, every protection on every ELF file, their
# files, relations and symbols, a plug-in author's program built against the
# -dev package, and the two builds byte for byte.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/pkglib.sh"
require dpkg-deb lintian hardening-check readelf objdump pkg-config cc cmake

first=$pkgout/deb/first
second=$pkgout/deb/second/build
deb() { printf '%s/%s_%s_%s.deb' "$first" "$1" "$debversion" "${2:-amd64}"; }
[ -f "$first/tarncfg_${debversion}_amd64.changes" ] || { fail "no packages in $first (deb_build_test)"; finish; }

# ---- lintian: no error, no warning; the informational tags that stay are
# overridden in debian/*.lintian-overrides, each with its reason ----
if ! lint=$(lintian -I -E --pedantic --fail-on error,warning "$first/tarncfg_${debversion}_amd64.changes" 2>&1); then
    fail "lintian:"$'\n'"$lint"
fi
expect_eq "lintian tags" "" "$(printf '%s\n' "$lint" | grep -v '^running with root privileges')"

# ---- the source package: 3.0 (quilt) on the dist target's tarball, with
# no patch of the upstream files ----
dsc=$first/tarncfg_$debversion.dsc
expect_eq "source format" "3.0 (quilt)" "$(sed -n 's/^Format: //p' "$dsc")"
expect_line "source files" "$(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* //p' "$dsc")" \
    "tarncfg_$version.orig.tar.gz"
expect_eq "patches" "" "$(tar -tJf "$first/tarncfg_$debversion.debian.tar.xz" | grep '^debian/patches/.')"
expect_eq "Rules-Requires-Root" "no" "$(sed -n 's/^Rules-Requires-Root: //p' "$src/debian/control")"
expect_eq "Standards-Version" "4.6.2" "$(sed -n 's/^Standards-Version: //p' "$dsc")"
expect_line "autopkgtest" "$(sed -n 's/^Testsuite: //p' "$dsc")" "autopkgtest"

# ---- relations ----
field() { dpkg-deb -f "$(deb "$1" "${3:-}")" "$2"; }
depends=$(field tarncfg Depends | tr ',' '\n' | sed 's/^ //')
expect_line "tarncfg depends" "$depends" "libtarnconf1 (>= $version)"
# and otherwise on rpm, without which it finds no module's package, and the
# C runtime alone (the tool uses no C++ runtime; tarnctl carries its own,
# linked statically)
expect_eq "tarncfg depends (others)" "libc6 rpm" \
    "$(printf '%s\n' "$depends" | grep -v '^libtarnconf1 ' | sed 's/ .*//' | sort | xargs)"
expect_eq "tarncfg recommends" "" "$(field tarncfg Recommends)"
expect_eq "-dev depends" "libtarnconf1 (= $debversion)" "$(field libtarnconf-dev Depends)"
expect_eq "collection depends" "ansible-core (>= 2.14)" "$(field ansible-collection-tarn-directory Depends all)"
field libtarnconf1 Depends | grep -q tarn && fail "the library package depends on a TARN package"
expect_eq "web console depends" "cockpit-bridge, cockpit-system, python3, tarncfg (>= $debversion)" \
    "$(field cockpit-tarn Depends all)"
expect_eq "multi-arch" "foreign same same foreign" \
    "$(for p in tarncfg libtarnconf1 libtarnconf-dev; do field $p Multi-Arch; done | xargs) $(field ansible-collection-tarn-directory Multi-Arch all)"
expect_eq "architectures" "amd64 amd64 amd64 all" \
    "$(for p in tarncfg libtarnconf1 libtarnconf-dev; do field $p Architecture; done | xargs) $(field ansible-collection-tarn-directory Architecture all)"
expect_eq "sections" "admin libs libdevel admin" \
    "$(for p in tarncfg libtarnconf1 libtarnconf-dev; do field $p Section; done | xargs) $(field ansible-collection-tarn-directory Section all)"
for p in tarncfg libtarnconf1; do
    expect_eq "$p-dbgsym depends" "$p (= $debversion)" "$(field "$p-dbgsym" Depends)"
done

# the library's symbols file and the loader's trigger, and no ldconfig
# call in any maintainer script
control() { dpkg-deb --ctrl-tarfile "$(deb "$1" "${3:-}")" | tar -xOf - "./$2" 2>/dev/null; }
expect_eq "symbols" "$(cat "$src/debian/libtarnconf1.symbols")" "$(control libtarnconf1 symbols)"
expect_eq "shlibs" "libtarnconf 1 libtarnconf1 (>= $version)" "$(control libtarnconf1 shlibs)"
expect_line "triggers" "$(control libtarnconf1 triggers)" "activate-noawait ldconfig"
for p in tarncfg libtarnconf1 libtarnconf-dev; do
    for s in preinst postinst prerm postrm; do
        control $p $s | grep -q ldconfig && fail "$p $s calls ldconfig"
    done
done
control tarncfg postrm | grep -qx '	rm -f /etc/tarncfg.inp' || fail "tarncfg's postrm does not remove /etc/tarncfg.inp"

# ---- files ----
debfiles() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort; }
declare -A files
for p in tarncfg libtarnconf1 libtarnconf-dev; do files[$p]=$(debfiles "$(deb $p)"); done
files[collection]=$(debfiles "$(deb ansible-collection-tarn-directory all)")
files[cockpit]=$(debfiles "$(deb cockpit-tarn all)")
lib=usr/lib/x86_64-linux-gnu
coll=usr/share/ansible/collections/ansible_collections/tarn/directory
expected=(
    "tarncfg usr/sbin/tarncfg"
    "tarncfg usr/sbin/tarnconf"
    "tarncfg usr/sbin/tarnctl"
    "tarncfg usr/share/man/man8/tarnctl.8.gz"
    "tarncfg usr/share/man/de/man8/tarncfg.8.gz"
    "tarncfg usr/share/man/man8/tarncfg.8.gz"
    "tarncfg usr/share/man/man5/tarncfg.inp.5.gz"
    "tarncfg usr/share/locale/de/LC_MESSAGES/install.mo"
    "tarncfg usr/share/bash-completion/completions/tarncfg"
    "tarncfg usr/share/doc/tarncfg/examples/sample-install.inp"
    "tarncfg usr/share/doc/tarncfg/NEWS.gz"
    "libtarnconf1 $lib/libtarnconf.so.$version"
    "libtarnconf1 $lib/libtarnconf.so.1"
    "libtarnconf-dev $lib/libtarnconf.so"
    "libtarnconf-dev $lib/pkgconfig/tarnconf.pc"
    "libtarnconf-dev $lib/cmake/tarnconf/tarnconfConfig.cmake"
    "libtarnconf-dev usr/include/tarn/confstore.h"
    "libtarnconf-dev usr/include/tarn/tarnplugin.h"
    "collection $coll/galaxy.yml"
    "collection $coll/LICENSE"
    "collection $coll/meta/runtime.yml"
    "collection $coll/plugins/modules/tarncfg.py"
    "collection $coll/examples/fleet.yml"
    "cockpit usr/share/cockpit/tarn/manifest.json"
    "cockpit usr/share/cockpit/tarn/index.html"
)
for row in "${expected[@]}"; do
    expect_line "${row%% *}" "${files[${row%% *}]}" "${row#* }"
done
for p in tarncfg libtarnconf1 libtarnconf-dev collection; do
    name=$p
    [ $p = collection ] && name=ansible-collection-tarn-directory
    expect_line "$p" "${files[$p]}" "usr/share/doc/$name/copyright"
    expect_line "$p" "${files[$p]}" "usr/share/doc/$name/changelog.Debian.gz"
done
# the library only in the multiarch folder; nothing of the collection, of
# the simulated host or of the tests in the tool's package
printf '%s\n' "${files[@]}" | grep -q '^usr/lib/libtarnconf' && fail "a library in /usr/lib"
printf '%s\n' "${files[tarncfg]}" | grep -q 'ansible\|cockpit' && fail "the tool's package holds the collection or the page"
printf '%s\n' "${files[@]}" | grep -E -q 'tarnsim|libtarninst|libtarn_pellam|libxqinst|_test$' &&
    fail "a file of the simulated host or the tests is packaged"
expect_eq "files in more than one package" "" "$(printf '%s\n' "${files[@]}" | sort | uniq -d)"

# ---- every ELF file, the debug symbols aside, with every protection ----
root=$scratch/root
for p in tarncfg libtarnconf1 libtarnconf-dev; do
    dpkg-deb -x "$(deb $p)" "$root" || fail "cannot unpack $p"
done
mapfile -t elves < <(elf_files "$root")
elves_found=$(printf '%s\n' "${elves[@]#"$root"/}")
for f in usr/lib/x86_64-linux-gnu/libtarnconf.so.$version usr/sbin/tarncfg usr/sbin/tarnconf usr/sbin/tarnctl; do
    expect_line "ELF files" "$elves_found" "$f"
done
check_hardening "deb" "${elves[@]}"

# ---- a program against the -dev package's files ----
flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/$lib/pkgconfig \
    pkg-config --cflags --libs tarnconf 2>&1 | xargs)
expect_eq "pkg-config" "-I$root/usr/include/tarn -L$root/$lib -ltarnconf" "$flags"
# shellcheck disable=SC2086 # the flags are words
if out=$(cc -std=c11 -Wall -Wextra -Werror -pedantic -o "$scratch/client" \
    "$src/tests/pkg/client/store_client.c" $flags 2>&1); then
    expect_eq "client run" "ktl.client.key=from pkg-config" \
        "$(LD_LIBRARY_PATH=$root/$lib "$scratch/client" ktl.client.key 'from pkg-config' 2>&1)"
else
    fail "the client does not build with pkg-config's flags: $out"
fi
mkdir -p "$scratch/cmake-src"
cp "$src/tests/pkg/client/CMakeLists.txt" "$src/tests/pkg/client/store_client.c" "$scratch/cmake-src/"
if out=$(cmake -S "$scratch/cmake-src" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" 2>&1 && cmake --build "$scratch/cmake-build" 2>&1); then
    # "-" names the tree-name key through the installed key names
    expect_eq "client run (CMake package)" "ktl.base.tree-name=from cmake" \
        "$(LD_LIBRARY_PATH=$root/$lib "$scratch/cmake-build/store_client" - 'from cmake' 2>&1)"
else
    fail "the client does not build with find_package(tarnconf): $out"
fi

# ---- the two builds: the same bytes ----
for f in "$first"/*.deb "$first"/*.dsc "$first"/*.tar.*; do
    other=$second/${f##*/}
    if [ ! -f "$other" ]; then
        fail "the second build has no ${f##*/}"
    elif ! cmp -s "$f" "$other"; then
        fail "${f##*/} differs between the builds:"$'\n'"$(diffoscope --no-progress "$f" "$other" 2>&1 | head -60)"
    fi
done

finish
