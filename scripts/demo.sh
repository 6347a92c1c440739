#!/bin/sh
# Shows the main job on the simulated host, with the real waits: an install
# of the tarn, pellam and veldra modules from a sample parameter file, a query
# of each module, an uninstall, and what the configuration store holds.
#
#   scripts/demo.sh            build if needed, then run the demo
#   BUILD_DIR=dir scripts/demo.sh
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
install_file=$root/doc/sample-install.inp
uninstall_file=$root/doc/sample-uninstall.inp
# a throw-away password for the simulated directory; the transcript masks it
demo_password=Demo-Secret-1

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

inside() {
    export PATH=/usr/sbin:/usr/bin:/sbin:/bin
    step "tarncfg -install -f $install_file -k ********" \
        tarncfg -install -f "$install_file" -k "$demo_password" </dev/null

    query_modules

    step "tarnconf list   (the store after the install)" tarnconf list

    # the removal of the server asks for a confirmation: the demo answers y
    step "tarncfg -uninstall -f $uninstall_file -k ********" \
        sh -c 'yes y | tarncfg -uninstall -f "$1" -k "$2"; s=$?; echo " y (answered by the demo)"; exit $s' \
        sh "$uninstall_file" "$demo_password"

    query_modules

    printf '\n# what the plug-ins were asked to do (/var/log/tarnsim/trace)\n'
    grep -v '^rpm \|^service \|_isInstalled' /var/log/tarnsim/trace 2>/dev/null

    printf '\n# summary: tarnconf list   (the store after the uninstall)\n'
    settings=$(tarnconf list)
    status=$?
    if [ -n "$settings" ]; then
        printf '%s\n' "$settings"
    else
        echo "(no settings left: every module was removed and the tree name reset)"
    fi
    printf '[exit status %d]\n' "$status"
}

if [ "${1:-}" = "--inside" ]; then
    inside
    exit 0
fi

if [ -x "$root/scripts/setup.sh" ]; then
    "$root/scripts/setup.sh" || exit 1
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" >/dev/null || exit 1
fi
# only what the simulated host installs: the tool, the store, the stand-ins
cmake --build "$build" -j"$(nproc)" --target tarncfg tarnconf tarnconf_cmd siminit simd \
    simwaits sim_plugins >/dev/null || {
    echo "demo: the build failed; run: cmake --build $build" >&2
    exit 1
}

echo "Running the demo in the simulated host (real waits: about 20 seconds)."
exec "$root/sim/host" --real-waits --build "$build" -- /bin/sh "$root/scripts/demo.sh" --inside
