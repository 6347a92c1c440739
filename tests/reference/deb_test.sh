#!/usr/bin/env bash
# The Debian package of the reference edition (packaging/deb/build-reference.sh):
# its relations, its files, and an install and removal with dpkg in the
# simulated host that puts the module where tarncfg loads it and takes it
# away again.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/../pkg/pkglib.sh"
require dpkg-deb dpkg

scratch=$(mktemp -d)
deb=$(sh "$src/packaging/deb/build-reference.sh" "$build" "$scratch") ||
    { fail "build-reference.sh failed"; finish; }
expect_eq "package name" tarnserv "$(dpkg-deb -f "$deb" Package)"
expect_eq "version" "$version-1reference" "$(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for d in slapd ldap-utils libtarnconf1; do
    case ", $depends," in *", $d,"*) ;; *) fail "Depends lacks $d: $depends" ;; esac
done
files=$(dpkg-deb -c "$deb" | awk '{print $1 " " $6}' | grep -v '/$')
expect_eq "files" "-rwxr-xr-x ./etc/rc.d/init.d/tarnldap
-rw-r--r-- ./usr/lib/libtarninst.so
-rw-r--r-- ./usr/share/doc/tarnserv/copyright" "$files"

# the module's five entries and nothing else
exports=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/libtarninst.so >"$scratch/lib.so" &&
    nm -D --defined-only "$scratch/lib.so" | awk '{print $3}' | sort | paste -sd' ')
expect_eq "exported names" "tarn_install tarn_isInstalled tarn_postcheck tarn_postinputcheck tarn_precheck" "$exports"

# installed over the stand-in and removed again (the store library comes
# from the build in this sandbox, not from its package)
if dpkg -i --force-depends "$deb" >"$scratch/dpkg.log" 2>&1; then
    cmp -s "$scratch/lib.so" /usr/lib/libtarninst.so || fail "dpkg -i did not put the module at /usr/lib"
    [ -x /etc/rc.d/init.d/tarnldap ] || fail "dpkg -i did not install the init script"
    dpkg -r --force-depends tarnserv >>"$scratch/dpkg.log" 2>&1 || fail "dpkg -r tarnserv failed: $(tail -3 "$scratch/dpkg.log")"
    [ ! -e /usr/lib/libtarninst.so ] || fail "dpkg -r left /usr/lib/libtarninst.so"
else
    fail "dpkg -i failed: $(tail -3 "$scratch/dpkg.log")"
fi
rm -rf "$scratch"
finish
