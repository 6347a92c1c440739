#!/usr/bin/env bash
# The Debian packages of the reference edition's account and sync modules
# (packaging/deb/build-reference-modules.sh): their relations, their files,
# the modules' entries, and an install and removal with dpkg in the
# simulated host that puts the modules where tarncfg loads them and takes
# them away again.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/../pkg/pkglib.sh"
require dpkg-deb dpkg

scratch=$(mktemp -d)
debs=$(sh "$src/packaging/deb/build-reference-modules.sh" "$build" "$scratch") ||
    { fail "build-reference-modules.sh failed"; finish; }
pellam=$(printf '%s\n' "$debs" | grep /tarnpellam_)
xml=$(printf '%s\n' "$debs" | grep /tarnxml_)
expect_eq "version" "$version-1reference" "$(dpkg-deb -f "$pellam" Version)"
for d in nslcd libnss-ldapd nscd ldap-utils libtarnconf1; do
    case ", $(dpkg-deb -f "$pellam" Depends)," in *", $d,"*) ;; *) fail "tarnpellam's Depends lacks $d" ;; esac
done
expect_eq "tarnpellam's files" "-rwxr-xr-x ./etc/rc.d/init.d/nscd
-rwxr-xr-x ./etc/rc.d/init.d/slpuasa
-rwxr-xr-x ./etc/rc.d/init.d/tarn_pellamcd
-rw-r--r-- ./usr/lib/libtarn_pellam.so
-rwxr-xr-x ./usr/sbin/slpuasa
-rw-r--r-- ./usr/share/doc/tarnpellam/copyright" "$(dpkg-deb -c "$pellam" | awk '{print $1 " " $6}' | grep -v '/$')"
expect_eq "tarnxml's files" "-rw-r--r-- ./usr/lib/libxqinst.so
-rw-r--r-- ./usr/share/doc/tarnxml/copyright" "$(dpkg-deb -c "$xml" | awk '{print $1 " " $6}' | grep -v '/$')"

# each module's entries and nothing else
entries() {
    dpkg-deb --fsys-tarfile "$1" | tar -xO "./usr/lib/$2" >"$scratch/$2" &&
        nm -D --defined-only "$scratch/$2" | awk '{print $3}' | sort | paste -sd' '
}
expect_eq "tarnpellam's exported names" \
    "pellam_postcheck pellam_postinputcheck pellam_precheck pellam_sso_install" \
    "$(entries "$pellam" libtarn_pellam.so)"
expect_eq "tarnxml's exported names" \
    "xq_install xq_isInstalled xq_postcheck xq_postinputcheck xq_precheck" \
    "$(entries "$xml" libxqinst.so)"

if dpkg -i --force-depends "$pellam" "$xml" >"$scratch/dpkg.log" 2>&1; then
    cmp -s "$scratch/libtarn_pellam.so" /usr/lib/libtarn_pellam.so || fail "dpkg -i did not put the account module at /usr/lib"
    cmp -s "$scratch/libxqinst.so" /usr/lib/libxqinst.so || fail "dpkg -i did not put the sync module at /usr/lib"
    /etc/rc.d/init.d/slpuasa start || fail "the packaged slpuasa does not start"
    /etc/rc.d/init.d/slpuasa status >/dev/null || fail "the packaged slpuasa does not run"
    dpkg -r --force-depends tarnpellam tarnxml >>"$scratch/dpkg.log" 2>&1 || fail "dpkg -r failed: $(tail -3 "$scratch/dpkg.log")"
    for lib in libtarn_pellam.so libxqinst.so; do
        [ ! -e "/usr/lib/$lib" ] || fail "dpkg -r left /usr/lib/$lib"
    done
    ! pgrep -f /usr/sbin/slpuasa >/dev/null || fail "the removal left slpuasa running"
else
    fail "dpkg -i failed: $(tail -3 "$scratch/dpkg.log")"
fi
rm -rf "$scratch"
finish
