#!/bin/sh
# Builds the Debian package of the reference edition of TARNserv, tarnserv
# (Debian's names are lower case), from a CMake build folder with dpkg-deb:
#
#   packaging/deb/build-reference.sh BUILD OUTDIR
#
# The package holds the server module's part of the build's install
# component "reference" (which holds the other reference modules as well):
# /usr/lib/libtarninst.so and /etc/rc.d/init.d/tarnldap.
set -eu
build=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")-1reference
stage=$(mktemp -d)
chmod 755 "$stage"
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage/all cmake --install "$build" --component reference --prefix /usr >/dev/null
install -D -m 644 "$stage/all/usr/lib/libtarninst.so" "$stage/usr/lib/libtarninst.so"
install -D -m 755 "$stage/all/etc/rc.d/init.d/tarnldap" "$stage/etc/rc.d/init.d/tarnldap"
rm -rf "$stage/all"
strip --strip-unneeded "$stage/usr/lib/libtarninst.so"
mkdir -p "$stage/DEBIAN" "$stage/usr/share/doc/tarnserv"
sed "s/@VERSION@/$version/" "$here/tarnserv-reference.control" >"$stage/DEBIAN/control"
install -m 755 "$here/tarnserv-reference.prerm" "$stage/DEBIAN/prerm"
printf '%s\n' /etc/rc.d/init.d/tarnldap >"$stage/DEBIAN/conffiles"
cp "$here/../../LICENSE" "$stage/usr/share/doc/tarnserv/copyright"
mkdir -p "$out"
dpkg-deb --root-owner-group --build "$stage" "$out/tarnserv_${version}_amd64.deb" >/dev/null
printf '%s\n' "$out/tarnserv_${version}_amd64.deb"
