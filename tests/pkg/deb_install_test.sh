#!/usr/bin/env bash
# The Debian packages of deb_build_test installed with dpkg in the simulated
# host (sim/host --real-rpm: nothing of the build is installed, the module
# package comes from rpm): the tool runs, with the library from the
# multiarch folder and the module's plug-in; a removal keeps
# /etc/tarncfg.inp that the run left, the purge removes it and leaves
# nothing of the packages;
# a reinstall works again.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/pkglib.sh"
require dpkg rpm rpmbuild

first=$pkgout/deb/first
debs=("$first/tarncfg_${debversion}_amd64.deb" "$first/libtarnconf1_${debversion}_amd64.deb"
    "$first/libtarnconf-dev_${debversion}_amd64.deb" "$first/ansible-collection-tarn-directory_${debversion}_all.deb")
for f in "${debs[@]}"; do [ -f "$f" ] || { fail "no $f (deb_build_test)"; finish; }; done
packages=(tarncfg libtarnconf1 libtarnconf-dev ansible-collection-tarn-directory)

# the server module's package, with its stand-in plug-in, from rpm
out=$(rpmbuild -bb --quiet --define "_topdir $scratch/rpmbuild" --define "module_package TARNserv" \
    --define "module_library libtarninst.so" --define "plugin_dir $build/sim/plugins" \
    "$src/packaging/rpm/tarn-module.rpmspec" 2>&1) || { fail "rpmbuild of TARNserv: $out"; finish; }
rpm -i --nodeps --force-debian "$scratch"/rpmbuild/RPMS/*/TARNserv-*.rpm 2>/dev/null ||
    rpm -i --nodeps "$scratch"/rpmbuild/RPMS/*/TARNserv-*.rpm || { fail "rpm -i TARNserv"; finish; }

# what the packages may leave: nothing but the host's TARN store and the
# server module's database (the modules' own data, which no package of
# this source owns), the logs and the package databases
snapshot() {
    find /etc /usr /var -xdev \( -path /var/lib/dpkg -o -path /var/log -o -path /var/cache \
        -o -path /var/lib/rpm -o -path /var/lib/tarnsim -o -path /etc/opt/tarn -o -path /var/tarn -o -path /etc/ld.so.cache \
        -o -path /var/lib/man-db -o -path /root \) -prune -o -print | sort
}
before=$(snapshot)

run_tool() {
    expect_eq "tarncfg -q tarn ($1)" "$2" "$(tarncfg -q tarn >/dev/null 2>&1; echo $?)"
}
for round in install reinstall; do
    if ! out=$(dpkg -i "${debs[@]}" 2>&1); then
        fail "dpkg -i ($round):"$'\n'"$out"
        finish
    fi
    expect_eq "tarnconf finds the library ($round)" "/usr/lib/x86_64-linux-gnu/libtarnconf.so.1" \
        "$(readlink -f "$(ldd /usr/sbin/tarnconf | sed -n 's/.*libtarnconf.so.1 => \([^ ]*\).*/\1/p')" |
            sed 's|^/lib/|/usr/lib/|; s|\.so\.1\..*|.so.1|')"
    if [ $round = install ]; then
        run_tool "before the install" 1
        out=$(tarncfg -install -m tarn -f /usr/share/doc/tarncfg/examples/sample-install.inp \
            -k Pkg-Secret-1 </dev/null 2>&1)
        expect_eq "tarncfg -install -m tarn: status" 0 $?
        run_tool "after the install" 0
        [ -f /etc/tarncfg.inp ] || fail "the run left no /etc/tarncfg.inp"
    else
        # the store kept the module's settings through the purge
        run_tool "after the reinstall" 0
    fi
    expect_eq "ansible-doc finds the packaged module ($round)" 0 \
        "$(ansible-doc tarn.directory.tarncfg >/dev/null 2>&1; echo $?)"

    if [ $round = install ]; then
        # a removal keeps the last form, which a purge then removes
        out=$(dpkg -r "${packages[@]}" 2>&1) || fail "dpkg -r:"$'\n'"$out"
        [ -f /etc/tarncfg.inp ] || fail "dpkg -r removed /etc/tarncfg.inp"
    fi
    out=$(dpkg --purge "${packages[@]}" 2>&1) || fail "dpkg --purge ($round):"$'\n'"$out"
    [ ! -e /etc/tarncfg.inp ] || fail "the purge left /etc/tarncfg.inp ($round)"
    expect_eq "files left after the purge ($round)" "" "$(diff <(printf '%s\n' "$before") <(snapshot))"
    for p in "${packages[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 && fail "$p is still known to dpkg after the purge"
    done
done

finish
