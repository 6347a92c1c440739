#!/usr/bin/env bash
# The .deb and .rpm packages of this build: their names, dependencies and
# files, lintian without errors, and a program built against the -dev
# package's files with pkg-config and with the CMake package, then run
# against the library package. Runs with the real rpm (sim/host --real-rpm).
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/pkglib.sh"
require cpack dpkg-deb lintian rpm rpmbuild pkg-config cc cmake readelf

packages=(tarncfg libtarnconf1 libtarnconf-dev)
deb() { printf '%s/deb/%s_%s_amd64.deb' "$scratch" "$1" "$version"; }
rpmfile() { printf '%s/rpm/%s-%s-1.x86_64.rpm' "$scratch" "$1" "$version"; }

for g in DEB RPM; do
    out=$(cpack -G "$g" -B "$scratch/${g,,}" --config "$build/CPackConfig.cmake" 2>&1) ||
        { fail "cpack -G $g failed: $out"; finish; }
done
for p in "${packages[@]}"; do
    [ -f "$(deb "$p")" ] || fail "no package $(deb "$p")"
    [ -f "$(rpmfile "$p")" ] || fail "no package $(rpmfile "$p")"
done
[ "$failures" = 0 ] || finish

# ---- Debian packages ----
expect_eq "tarncfg depends on the library" "libtarnconf1 (= $version)" \
    "$(dpkg-deb -f "$(deb tarncfg)" Depends | tr ',' '\n' | sed 's/^ //' | grep '^libtarnconf')"
expect_eq "-dev depends on the library" "libtarnconf1 (= $version)" \
    "$(dpkg-deb -f "$(deb libtarnconf-dev)" Depends)"
dpkg-deb -f "$(deb libtarnconf1)" Depends | grep -q tarn &&
    fail "the library package depends on a TARN package"
expect_eq "sections" "admin libs libdevel" \
    "$(for p in "${packages[@]}"; do dpkg-deb -f "$(deb "$p")" Section; done | xargs)"
expect_eq "shlibs of the library" "libtarnconf 1 libtarnconf1 (>= $version)" \
    "$(dpkg-deb --ctrl-tarfile "$(deb libtarnconf1)" | tar -xOf - ./shlibs 2>&1)"

# Regular files and links of each package, without the leading "./".
debfiles() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort; }
declare -A files
for p in "${packages[@]}"; do
    files[$p]=$(debfiles "$(deb "$p")")
done
expect_line "tarncfg" "${files[tarncfg]}" usr/sbin/tarncfg
expect_line "tarncfg" "${files[tarncfg]}" usr/sbin/tarnconf
expect_line "tarncfg" "${files[tarncfg]}" usr/sbin/tarnctl
expect_line "tarncfg" "${files[tarncfg]}" usr/share/doc/tarncfg/examples/sample-install.inp
expect_line "tarncfg" "${files[tarncfg]}" usr/share/doc/tarncfg/NEWS.gz
expect_line "library" "${files[libtarnconf1]}" "usr/lib/libtarnconf.so.$version"
expect_line "library" "${files[libtarnconf1]}" usr/lib/libtarnconf.so.1
for f in usr/lib/libtarnconf.so usr/lib/pkgconfig/tarnconf.pc usr/include/tarn/confstore.h \
    usr/include/tarn/storekeys.h \
    usr/include/tarn/tarnplugin.h usr/include/tarn/tarncfg.h \
    usr/lib/cmake/tarnconf/tarnconfConfig.cmake; do
    expect_line "-dev" "${files[libtarnconf-dev]}" "$f"
done
for p in "${packages[@]}"; do
    expect_line "$p" "${files[$p]}" "usr/share/doc/$p/copyright"
    expect_line "$p" "${files[$p]}" "usr/share/doc/$p/changelog.gz"
done
shared=$(printf '%s\n' "${files[@]}" | sort | uniq -d)
expect_eq "files in more than one package" "" "$shared"

lint=$(lintian "$scratch"/deb/*.deb 2>&1)
errors=$(printf '%s\n' "$lint" | grep '^E:')
expect_eq "lintian errors" "" "$errors"

# ---- a program against the -dev package's files ----
root=$scratch/root
for p in libtarnconf1 libtarnconf-dev; do
    dpkg-deb -x "$(deb "$p")" "$root" || fail "cannot unpack $p"
done
flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/usr/lib/pkgconfig \
    pkg-config --cflags --libs tarnconf 2>&1 | xargs)
expect_eq "pkg-config" "-I$root/usr/include/tarn -L$root/usr/lib -ltarnconf" "$flags"
expect_eq "pkg-config version" "$version" \
    "$(PKG_CONFIG_LIBDIR=$root/usr/lib/pkgconfig pkg-config --modversion tarnconf 2>&1)"
# The client is built as the build was: its C compiler, and its sanitizers,
# without which an instrumented library cannot be linked.
client_cc=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
client_cc=${client_cc:-cc}
sanitize='' sanitize_link=''
case $(sed -n 's/^TARN_SANITIZE:BOOL=//p' "$build/CMakeCache.txt") in
ON | on | TRUE | true | 1) sanitize="-fsanitize=address,undefined" ;;
esac
# clang keeps the C++ checks' handlers in a runtime of their own, which
# needs the C++ library
if [ -n "$sanitize" ] && "$client_cc" --version 2>/dev/null | grep -q clang; then
    sanitize_link="-fsanitize-link-c++-runtime -lstdc++"
fi
# shellcheck disable=SC2086 # the flags are words
if out=$("$client_cc" $sanitize -std=c11 -Wall -Wextra -Werror -pedantic -o "$scratch/client" \
    "$src/tests/pkg/client/store_client.c" $flags $sanitize_link 2>&1); then
    expect_eq "client needs" libtarnconf.so.1 \
        "$(readelf -d "$scratch/client" | sed -n 's/.*(NEEDED).*\[\(libtarnconf.*\)\]/\1/p')"
    expect_eq "client run" "ktl.client.key=from pkg-config" \
        "$(LD_LIBRARY_PATH=$root/usr/lib "$scratch/client" ktl.client.key 'from pkg-config' 2>&1)"
else
    fail "the client does not build with pkg-config's flags: $out"
fi

cp "$src/tests/pkg/client/CMakeLists.txt" "$src/tests/pkg/client/store_client.c" "$scratch/" 2>/dev/null
mkdir -p "$scratch/cmake-src" && mv "$scratch/CMakeLists.txt" "$scratch/store_client.c" "$scratch/cmake-src/"
if out=$(cmake -S "$scratch/cmake-src" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCMAKE_C_COMPILER="$client_cc" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror $sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize $sanitize_link" 2>&1 && cmake --build "$scratch/cmake-build" 2>&1); then
    # "-" names the tree-name key through the installed key names
    expect_eq "client run (CMake package)" "ktl.base.tree-name=from cmake" \
        "$(LD_LIBRARY_PATH=$root/usr/lib "$scratch/cmake-build/store_client" - 'from cmake' 2>&1)"
else
    fail "the client does not build with find_package(tarnconf): $out"
fi

# ---- RPM packages: the same files, the same dependencies ----
rpmfiles() { rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$1" | awk '$1 !~ /^d/ { print $2 }' | sed 's|^/||' | sort; }
for p in "${packages[@]}"; do
    expect_eq "$p: rpm and deb files" "${files[$p]}" "$(rpmfiles "$(rpmfile "$p")")"
done
expect_line "tarncfg requires" "$(rpm -qpR "$(rpmfile tarncfg)")" "libtarnconf1 = $version"
expect_line "tarncfg requires" "$(rpm -qpR "$(rpmfile tarncfg)")" "libtarnconf.so.1()(64bit)"
expect_line "-dev requires" "$(rpm -qpR "$(rpmfile libtarnconf-dev)")" "libtarnconf1 = $version"
expect_line "library provides" "$(rpm -qp --provides "$(rpmfile libtarnconf1)")" "libtarnconf.so.1()(64bit)"
expect_eq "rpm licence" "Apache-2.0" "$(rpm -qp --qf '%{LICENSE}' "$(rpmfile tarncfg)")"

finish
