#!/bin/sh
# Package manager of the simulated host: "rpm -q [--qf FORMAT] NAME..."
# answers from the scenario's list of installed packages, one a line: its
# name, optionally a blank and its VERSION-RELEASE (1.0.0-1 when not given).
# Without --qf an installed package is printed by its name; with it,
# FORMAT's %{NAME}, %{VERSION}, %{RELEASE} and \n are filled in. Every query
# is recorded in the trace. Nothing else is simulated.
# shellcheck source=sim/simpaths.sh
. /usr/lib/tarnsim/simpaths.sh
packages=$sim_packages

if [ "$1" != -q ] || [ $# -lt 2 ]; then
    echo "rpm: only 'rpm -q NAME' is simulated" >&2
    exit 1
fi
printf '%s\n' "rpm $*" >>"$sim_trace" 2>/dev/null
shift
format='%{NAME}\n'
if [ "$1" = --qf ] || [ "$1" = --queryformat ]; then
    format=$2
    shift 2
fi
status=0
for pkg in "$@"; do
    line=
    [ -f "$packages" ] && line=$(awk -v p="$pkg" '$1 == p { print; exit }' "$packages")
    if [ -n "$line" ]; then
        full=${line#"$pkg"}
        full=${full# }
        [ -n "$full" ] || full=1.0.0-1
        version=${full%-*}
        release=${full##*-}
        [ "$release" != "$full" ] || release=1
        answer=$(printf '%s' "$format" | sed -e "s|%{NAME}|$pkg|g" \
            -e "s|%{VERSION}|$version|g" -e "s|%{RELEASE}|$release|g")
        printf '%b' "$answer"
    else
        echo "package $pkg is not installed"
        status=1
    fi
done
exit $status
