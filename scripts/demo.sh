#!/bin/sh
# Shows the main job on the simulated host, with the real waits and the real
# package manager: the tool's own packages and the module packages TARNserv,
# TARNpellam and TARNxml are built and installed with rpm; then an install
# of the tarn, pellam and veldra modules from the sample parameter file, a
# query of each module, an uninstall, what the configuration store holds,
# and, once TARNxml is erased, the sync module no longer offered.
#
#   scripts/demo.sh            build if needed, then run the demo
#   BUILD_DIR=dir scripts/demo.sh
#   scripts/demo.sh --inside BUILD   the demo itself, in a sandbox started
#                                    with sim/host --real-rpm
#   scripts/demo.sh --fleet    the fleet demo instead: five simulated hosts
#                              configured over SSH (scripts/fleet-demo.sh)
#   scripts/demo.sh --fleet --reference   the fleet demo with the reference
#                              edition: a replicated tree whose user every
#                              host resolves with getent passwd
#   scripts/demo.sh --reference   the same run with the reference edition of
#                              TARNserv: a real slapd serves the tree, shown
#                              by an ldapsearch before the uninstall
set -u

if [ "${1-}" = --fleet ]; then
    shift
    exec "$(dirname "$0")/fleet-demo.sh" "$@"
fi
reference=0
if [ "${1-}" = --reference ]; then
    reference=1
    shift
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# the sample parameter files as the tool's package installs them
examples=/usr/share/doc/tarncfg/examples
install_file=$examples/sample-install.inp
uninstall_file=$examples/sample-uninstall.inp
# a throw-away password for the simulated directory; the transcript masks it
demo_password=Demo-Secret-1
# packages are built in the sandbox's private /tmp, so that rpmbuild's
# database stays in the sandbox as well
packages=/tmp/demo-packages
# the simulated host's trace
# shellcheck source=sim/simpaths.sh
. "$root/sim/simpaths.sh"

# One step of the transcript: the command as typed, its output, its status.
step() {
    shown=$1
    shift
    printf '\n# %s\n' "$shown"
    "$@"
    status=$?
    printf '[exit status %d]\n' "$status"
    return 0
}

# The query of each module: configured or not, with the query's status.
query_modules() {
    for module in tarn pellam veldra; do
        printf '\n# tarncfg -q %s\n' "$module"
        if tarncfg -q "$module"; then
            printf '%s: configured (exit status 0)\n' "$module"
        else
            printf '%s: not configured (exit status %d)\n' "$module" "$?"
        fi
    done
}

# rpmbuild quietly from a recipe of packaging/rpm into $packages.
rpm_build() {
    recipe=$1
    shift
    rpmbuild -bb --quiet --define "_topdir $packages/rpmbuild" "$@" \
        "$root/packaging/rpm/$recipe" >"$packages/rpmbuild.log" 2>&1 || {
        cat "$packages/rpmbuild.log" >&2
        echo "demo: rpmbuild $recipe failed" >&2
        exit 1
    }
}

# The packages: the tool's own, built with rpmbuild from the source tarball
# (packaging/rpm/tarncfg.spec; kept in the build folder, and built again only
# when the tarball changed: the same sources give the same packages), one
# per module holding its stand-in plug-in, and simhost-base, which records
# in the sandbox's empty database what the real host provides outside it
# (the C and C++ runtime libraries, the shell, ldconfig) and has the loader
# search /usr/lib64, as an rpm-based host does.
build_packages() {
    mkdir -p "$packages/rpmbuild"
    # one demo at a time makes the tarball and the tool's packages in the
    # build folder, which demos in other sandboxes share
    exec 9>"$build/demo-rpms.lock"
    flock 9
    cmake --build "$build" --target dist >"$packages/dist.log" 2>&1 || {
        cat "$packages/dist.log" >&2
        echo "demo: cmake --build $build --target dist failed" >&2
        exit 1
    }
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    tarball=$build/tarncfg-$version.tar.gz
    own=$build/demo-rpms
    sum=$(sha256sum "$tarball" | cut -d' ' -f1)
    if [ "$(cat "$own/source.sha256" 2>/dev/null)" != "$sum" ]; then
        rm -rf "$own"
        # the build dependencies are Debian's packages, unknown to rpm's
        # database: --nodeps
        rpm_build tarncfg.spec --nodeps --define "_sourcedir ${tarball%/*}" \
            --define "_smp_mflags -j$(nproc)"
        mkdir -p "$own"
        cp "$packages"/rpmbuild/RPMS/*/libtarnconf1-*.rpm "$packages"/rpmbuild/RPMS/*/tarncfg-[0-9]*.rpm "$own/"
        printf '%s\n' "$sum" >"$own/source.sha256"
    fi
    modules="TARNserv:libtarninst.so TARNpellam:libtarn_pellam.so TARNxml:libxqinst.so"
    if [ "$reference" = 1 ]; then
        rpm_build tarnserv-reference.rpmspec --define "reference_dir $build/reference/tarn" \
            --define "source_dir $root"
        modules=${modules#* }
    fi
    for row in $modules; do
        rpm_build tarn-module.rpmspec --define "module_package ${row%%:*}" \
            --define "module_library ${row#*:}" --define "plugin_dir $build/sim/plugins"
    done
    set -- "$own"/libtarnconf1-*.rpm "$own"/tarncfg-*.rpm \
        "$packages"/rpmbuild/RPMS/*/TARN*.rpm
    provided=$(rpm -qp --provides "$@" | sed 's/ .*//' | sort -u)
    host_provides=$(rpm -qp --requires "$@" | sed 's/ .*//' | grep -v '^rpmlib(' | sort -u |
        grep -vxF "$provided" | paste -sd, -)
    rpm_build simhost-base.rpmspec --define "host_provides $host_provides"
    mkdir -p "$packages/rpms"
    cp "$@" "$packages"/rpmbuild/RPMS/*/simhost-base-*.rpm "$packages/rpms/"
    exec 9>&-
    printf '\n# the packages, built in %s (rpmbuild packaging/rpm/*.spec, *.rpmspec)\n' \
        "$packages/rpms"
    ls "$packages/rpms"
}

# The reference edition: its server listens on the sandbox's socket and on
# a free port of 127.0.0.1 (the sandbox shares the real host's network), and
# the password reaches the tool on its standard input, never on a command
# line, as the reference module keeps it from every command line as well.
reference_install() {
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    mkdir -p /etc/default
    printf 'LISTEN=127.0.0.1:%s\n' "$port" >/etc/default/tarnldap
    step "cat /etc/default/tarnldap   (where the reference server listens)" cat /etc/default/tarnldap
    # shellcheck disable=SC2016 # the inner shell expands its arguments
    step "tarncfg -install -f $install_file   (the password twice on its input)" \
        sh -c 'printf "%s\n%s\n" "$2" "$2" | tarncfg -install -f "$1"; s=$?; echo; exit $s' \
        sh "$install_file" "$demo_password"
}

reference_search() {
    step "ldapsearch -Q -LLL -Y EXTERNAL -H ldapi://%2Frun%2Ftarnldap%2Fldapi -b dc=DEMO_TREE '(!(cn=replicator))' objectClass ipHostNumber labeledURI" \
        ldapsearch -Q -LLL -Y EXTERNAL -H ldapi://%2Frun%2Ftarnldap%2Fldapi -b dc=DEMO_TREE \
        '(!(cn=replicator))' objectClass ipHostNumber labeledURI
}

reference_uninstall() {
    # the password, then the confirmation that the last server and its tree go
    # shellcheck disable=SC2016 # the inner shell expands its arguments
    step "tarncfg -uninstall -f $uninstall_file   (the password and y on its input)" \
        sh -c 'printf "%s\ny\n" "$2" | tarncfg -uninstall -f "$1"; s=$?; echo " y (answered by the demo)"; exit $s' \
        sh "$uninstall_file" "$demo_password"
}

inside() {
    export PATH=/usr/sbin:/usr/bin:/sbin:/bin
    # Debian's rpm installs and erases quietly only when told it is meant
    force=
    rpm --force-debian --version >/dev/null 2>&1 && force=--force-debian

    build_packages
    step "rpm -q TARNserv TARNpellam TARNxml   (a host without TARN)" \
        rpm -q TARNserv TARNpellam TARNxml
    # shellcheck disable=SC2086,SC2016 # $force is one option or none; the inner shell expands "$@"
    step "rpm -i $force simhost-base-*.rpm libtarnconf1-*.rpm tarncfg-*.rpm TARN*.rpm" \
        sh -c 'cd "$1" && shift && rpm -i "$@" simhost-base-*.rpm libtarnconf1-*.rpm tarncfg-*.rpm TARN*.rpm' \
        sh "$packages/rpms" $force
    step "rpm -qa | sort" sh -c 'rpm -qa | sort'
    step "rpm -qf /usr/sbin/tarncfg /usr/lib64/libtarnconf.so.1 /usr/lib/libxqinst.so" \
        rpm -qf /usr/sbin/tarncfg /usr/lib64/libtarnconf.so.1 /usr/lib/libxqinst.so

    if [ "$reference" = 1 ]; then
        reference_install
    else
        step "tarncfg -install -f $install_file -k ********" \
            tarncfg -install -f "$install_file" -k "$demo_password" </dev/null
    fi

    query_modules
    [ "$reference" = 0 ] || reference_search

    step "tarnconf list   (the store after the install)" tarnconf list

    if [ "$reference" = 1 ]; then
        reference_uninstall
    else
        # the removal of the server asks for a confirmation: the demo answers y
        # shellcheck disable=SC2016 # the inner shell expands its arguments
        step "tarncfg -uninstall -f $uninstall_file -k ********" \
            sh -c 'yes y | tarncfg -uninstall -f "$1" -k "$2"; s=$?; echo " y (answered by the demo)"; exit $s' \
            sh "$uninstall_file" "$demo_password"
    fi

    query_modules
    [ "$reference" = 0 ] || reference_search

    printf '\n# what the plug-ins were asked to do (%s)\n' "$sim_trace"
    grep -v '^service \|_isInstalled' "$sim_trace" 2>/dev/null

    printf '\n# summary: tarnconf list   (the store after the uninstall)\n'
    settings=$(tarnconf list)
    status=$?
    if [ -n "$settings" ]; then
        printf '%s\n' "$settings"
    else
        echo "(no settings left: every module was removed and the tree name reset)"
    fi
    printf '[exit status %d]\n' "$status"

    # shellcheck disable=SC2086
    step "rpm -e $force TARNxml   (the sync module's package)" rpm -e $force TARNxml
    step "rpm -q TARNxml" rpm -q TARNxml
    step "tarncfg -install -m veldra   (veldra is no longer offered)" \
        tarncfg -install -m veldra </dev/null
}

if [ "${1:-}" = "--inside" ]; then
    # the sandbox passes no environment: the build folder comes as an argument
    build=${2:?build folder}
    [ "${3-}" != reference ] || reference=1
    inside
    exit 0
fi

# only the packages that the demo uses (the tests' set-up brings the rest)
if [ -x "$root/scripts/setup.sh" ]; then
    "$root/scripts/setup.sh" --demo || exit 1
fi
# a build folder of its own making leaves the tests out (they need
# GoogleTest, which the demo's set-up does not install); scripts/test.sh
# turns them on again in the same folder
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DBUILD_TESTING=OFF >/dev/null || exit 1
fi
build=$(cd "$build" && pwd) || exit 1
# everything the packages hold, and the simulated host's own programs
cmake --build "$build" -j"$(nproc)" >/dev/null || {
    echo "demo: the build failed; run: cmake --build $build" >&2
    exit 1
}

echo "Running the demo in the simulated host (real waits and rpm: about 30 seconds)."
mode=
[ "$reference" = 0 ] || mode=reference
# shellcheck disable=SC2086 # $mode is one word or none
exec "$root/sim/host" --real-waits --real-rpm --build "$build" -- /bin/sh "$root/scripts/demo.sh" --inside "$build" $mode
