#!/bin/sh
# Package manager of the simulated host: "rpm -q NAME..." answers from the
# scenario's list of installed packages, one name a line; every query is
# recorded in the trace. Nothing else is simulated.
# shellcheck source=sim/simpaths.sh
. /usr/lib/tarnsim/simpaths.sh
packages=$sim_packages

if [ "$1" != -q ] || [ $# -lt 2 ]; then
    echo "rpm: only 'rpm -q NAME' is simulated" >&2
    exit 1
fi
printf '%s\n' "rpm $*" >>"$sim_trace" 2>/dev/null
shift
status=0
for pkg in "$@"; do
    if [ -f "$packages" ] && grep -qxF -e "$pkg" "$packages"; then
        echo "$pkg"
    else
        echo "package $pkg is not installed"
        status=1
    fi
done
exit $status
