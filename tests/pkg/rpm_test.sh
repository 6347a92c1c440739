#!/usr/bin/env bash
# The rpm packages of packaging/rpm/tarncfg.spec, built twice with rpmbuild
# -ba from the source tarball (cmake --build BUILD --target dist), once by
# the rpm target and once by hand, in two folders, with SOURCE_DATE_EPOCH
# from the last commit: rpmlint with packaging/rpm/tarncfg.rpmlintrc finds
# nothing, the packages hold what they
# should and need what they should, every ELF file has every protection, and
# the two builds' payloads are the same bytes. Runs with the real rpm.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/pkglib.sh"
require rpm rpmbuild rpmlint rpm2cpio cmake git hardening-check objdump

SOURCE_DATE_EPOCH=$(source_epoch)
export SOURCE_DATE_EPOCH
# the tarball of the tree as it stands, made by a build of its own
# (with the web page's bundle of the build under test: the sandbox has no
# npm cache, and the package builds no network)
if ! out=$(cmake -S "$src" -B "$scratch/dist" -DBUILD_TESTING=OFF \
    -DTARN_WEB_BUNDLE="$build/cockpit/dist" 2>&1 &&
    cmake --build "$scratch/dist" --target dist 2>&1); then
    fail "cmake --build --target dist: $out"
    finish
fi
tarball=$scratch/dist/tarncfg-$version.tar.gz
[ -f "$tarball" ] || { fail "no $tarball"; finish; }

# the first build by the build's rpm target, whose rpmbuild folders are in
# the build folder (and nothing in ~/rpmbuild), the second by rpmbuild
# itself in a folder of another name and depth
if ! out=$(cmake --build "$scratch/dist" --target rpm 2>&1); then
    fail "cmake --build --target rpm:"$'\n'"$(printf '%s\n' "$out" | tail -30)"
    finish
fi
[ ! -e "$HOME/rpmbuild" ] || fail "the rpm target wrote $HOME/rpmbuild"
top=$scratch/second/top
mkdir -p "${top%/*}"
# the build dependencies are Debian's packages, which rpm's database
# does not know: --nodeps
if ! rpmbuild -ba --nodeps --define "_topdir $top" --define "_sourcedir $scratch/dist" \
    --define "_smp_mflags -j4" "$src/packaging/rpm/tarncfg.spec" >"$top.log" 2>&1; then
    fail "rpmbuild -ba in $top:"$'\n'"$(tail -30 "$top.log")"
    finish
fi
first=$scratch/dist/rpmbuild
rpmfile() { printf '%s/RPMS/%s/%s-%s-1.%s.rpm' "$first" "${2:-x86_64}" "$1" "$version" "${2:-x86_64}"; }
packages=(tarncfg libtarnconf1 libtarnconf-devel)
for p in "${packages[@]}" tarncfg-debuginfo; do
    [ -f "$(rpmfile "$p")" ] || fail "no $(rpmfile "$p")"
done
[ -f "$(rpmfile ansible-collection-tarn-directory noarch)" ] || fail "no collection package"
[ -f "$(rpmfile cockpit-tarn noarch)" ] || fail "no web console package"
[ -f "$first/SRPMS/tarncfg-$version-1.src.rpm" ] || fail "no source package"
[ "$failures" = 0 ] || finish

# ---- rpmlint: nothing left but what tarncfg.rpmlintrc names ----
lint=$(rpmlint -r "$src/packaging/rpm/tarncfg.rpmlintrc" "$first"/RPMS/*/*.rpm "$first"/SRPMS/*.rpm \
    "$src/packaging/rpm/tarncfg.spec" 2>&1)
expect_eq "rpmlint" "0 errors, 0 warnings, 0 badness" \
    "$(printf '%s\n' "$lint" | sed -n 's/.* checked; \(.*\); has taken .*/\1/p')"
printf '%s\n' "$lint" | grep -E ': [EW]: ' && fail "rpmlint findings (above)"

# ---- relations and tags ----
req() { rpm -qpR "$(rpmfile "$@")"; }
expect_line "tarncfg requires" "$(req tarncfg)" "libtarnconf1(x86-64) = $version-1"
expect_line "tarncfg requires" "$(req tarncfg)" "libtarnconf.so.1()(64bit)"
expect_line "-devel requires" "$(req libtarnconf-devel)" "libtarnconf1(x86-64) = $version-1"
expect_line "collection requires" "$(req ansible-collection-tarn-directory noarch)" "ansible-core >= 2.14"
expect_line "web console requires" "$(req cockpit-tarn noarch)" "tarncfg = $version-1"
expect_line "web console requires" "$(req cockpit-tarn noarch)" "cockpit-bridge"
expect_line "library provides" "$(rpm -qp --provides "$(rpmfile libtarnconf1)")" "libtarnconf.so.1()(64bit)"
expect_eq "library scriptlets" "postinstall program: /sbin/ldconfig
postuninstall program: /sbin/ldconfig" "$(rpm -qp --scripts "$(rpmfile libtarnconf1)")"
rpm -qp --scripts "$(rpmfile tarncfg)" | grep -q 'rm -f /etc/tarncfg.inp' ||
    fail "tarncfg's erase does not remove /etc/tarncfg.inp"
for tag in LICENSE URL PACKAGER; do
    expect_eq "$tag" "$(sed -n "s/^${tag,,}: *//Ip" "$src/packaging/rpm/tarncfg.spec" | head -1)" \
        "$(rpm -qp --qf "%{$tag}" "$(rpmfile tarncfg)")"
done

# ---- files ----
rpmfiles() { rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$@" | awk '$1 !~ /^d/ { print $2 }'; }
coll=/usr/share/ansible/collections/ansible_collections/tarn/directory
expected=(
    "tarncfg /usr/sbin/tarncfg"
    "tarncfg /usr/sbin/tarnconf"
    "tarncfg /usr/sbin/tarnctl"
    "tarncfg /usr/share/man/man8/tarnctl.8.gz"
    "tarncfg /usr/share/man/man8/tarncfg.8.gz"
    "tarncfg /usr/share/doc/tarncfg/examples/sample-install.inp"
    "tarncfg /usr/share/doc/tarncfg/NEWS"
    "tarncfg /usr/share/licenses/tarncfg-$version/LICENSE"
    "libtarnconf1 /usr/lib64/libtarnconf.so.$version"
    "libtarnconf1 /usr/lib64/libtarnconf.so.1"
    "libtarnconf-devel /usr/lib64/libtarnconf.so"
    "libtarnconf-devel /usr/lib64/pkgconfig/tarnconf.pc"
    "libtarnconf-devel /usr/lib64/cmake/tarnconf/tarnconfConfig.cmake"
    "libtarnconf-devel /usr/include/tarn/tarnplugin.h"
)
for row in "${expected[@]}"; do
    expect_line "${row%% *}" "$(rpmfiles "$(rpmfile "${row%% *}")")" "${row#* }"
done
cfiles=$(rpmfiles "$(rpmfile ansible-collection-tarn-directory noarch)")
for f in galaxy.yml LICENSE meta/runtime.yml plugins/modules/tarncfg.py examples/fleet.yml; do
    expect_line "collection" "$cfiles" "$coll/$f"
done
# the catalog and the German pages in their language
langs=$(rpm -qp --qf '[%{FILELANGS} %{FILENAMES}\n]' "$(rpmfile tarncfg)")
expect_line "catalog language" "$langs" "de /usr/share/locale/de/LC_MESSAGES/install.mo"
expect_line "page language" "$langs" "de /usr/share/man/de/man8/tarncfg.8.gz"
expect_line "web console" "$(rpmfiles "$(rpmfile cockpit-tarn noarch)")" /usr/share/cockpit/tarn/manifest.json
rpmfiles "$(rpmfile tarncfg)" | grep -q 'ansible\|cockpit' && fail "the tool's package holds the collection or the page"

# ---- every ELF file with every protection ----
root=$scratch/root
mkdir -p "$root"
for p in tarncfg libtarnconf1; do
    (cd "$root" && rpm2cpio "$(rpmfile $p)" | cpio -idm --quiet) || fail "cannot unpack $p"
done
mapfile -t elves < <(elf_files "$root")
elves_found=$(printf '%s\n' "${elves[@]#"$root"/}")
for f in usr/lib64/libtarnconf.so.$version usr/sbin/tarncfg usr/sbin/tarnconf usr/sbin/tarnctl; do
    expect_line "ELF files" "$elves_found" "$f"
done
check_hardening "rpm" "${elves[@]}"

# ---- the two builds: the same payload bytes ----
for f in "$first"/RPMS/*/*.rpm; do
    other=$scratch/second/top/${f#"$first"/}
    if ! cmp -s <(rpm2cpio "$f") <(rpm2cpio "$other"); then
        rpm2cpio "$f" >"$scratch/a.cpio"
        rpm2cpio "$other" >"$scratch/b.cpio"
        fail "the payload of ${f##*/} differs between the builds:"$'\n'"$(diffoscope --no-progress \
            "$scratch/a.cpio" "$scratch/b.cpio" 2>&1 | head -60)"
    fi
done

finish
