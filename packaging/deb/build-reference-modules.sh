#!/bin/sh
# Builds the Debian packages of the reference edition's account and sync
# modules, tarnpellam and tarnxml, from a CMake build folder with dpkg-deb:
#
#   packaging/deb/build-reference-modules.sh BUILD OUTDIR
#
# tarnpellam holds the install components reference-pellam (the module, the
# init scripts of tarn_pellamcd and nscd) and reference-slp (the edition's
# SLP agent); tarnxml the component reference-xq. Prints the two paths.
set -eu
build=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")-1reference
mkdir -p "$out"
for package in tarnpellam tarnxml; do
    stage=$(mktemp -d)
    chmod 755 "$stage"
    case $package in
    tarnpellam) components="reference-pellam reference-slp" library=libtarn_pellam.so ;;
    *) components=reference-xq library=libxqinst.so ;;
    esac
    for component in $components; do
        DESTDIR=$stage cmake --install "$build" --component "$component" --prefix /usr >/dev/null
    done
    strip --strip-unneeded "$stage/usr/lib/$library"
    mkdir -p "$stage/DEBIAN" "$stage/usr/share/doc/$package"
    sed "s/@VERSION@/$version/" "$here/$package-reference.control" >"$stage/DEBIAN/control"
    if [ "$package" = tarnpellam ]; then
        install -m 755 "$here/tarnpellam-reference.prerm" "$stage/DEBIAN/prerm"
        printf '%s\n' /etc/rc.d/init.d/tarn_pellamcd /etc/rc.d/init.d/nscd \
            /etc/rc.d/init.d/slpuasa >"$stage/DEBIAN/conffiles"
    fi
    cp "$here/../../LICENSE" "$stage/usr/share/doc/$package/copyright"
    dpkg-deb --root-owner-group --build "$stage" "$out/${package}_${version}_amd64.deb" >/dev/null
    rm -rf "$stage"
    printf '%s\n' "$out/${package}_${version}_amd64.deb"
done
