#!/bin/sh
# Init script of a simulated service, installed as /etc/rc.d/init.d/NAME for
# each service: start and stop run or end the stand-in daemon simd under
# NAME, record every call in the trace, and fail when the scenario says so.
# shellcheck source=sim/simpaths.sh
. /usr/lib/tarnsim/simpaths.sh
name=${0##*/}
pidfile=$sim_run_dir/$name.pid
simd=$sim_lib/simd

trace() {
    printf '%s\n' "$*" >>"$sim_trace" 2>/dev/null
}

case $1 in
start|stop)
    if [ -e "$sim_fail_dir/$name-$1" ]; then
        status=1
        echo "$name: $1 failed (scenario)" >&2
    elif [ "$1" = start ]; then
        if "$simd" status "$name" "$pidfile"; then
            status=0
        else
            "$simd" start "$name" "$pidfile"
            status=$?
        fi
    else
        "$simd" stop "$name" "$pidfile"
        status=$?
    fi
    trace "service $name $1 $status"
    exit $status
    ;;
status)
    if "$simd" status "$name" "$pidfile"; then
        echo "$name is running"
        exit 0
    fi
    echo "$name is stopped"
    exit 3
    ;;
*)
    echo "usage: $0 {start|stop|status}" >&2
    exit 2
    ;;
esac
