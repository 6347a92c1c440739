#!/bin/sh
# Recording editor of the simulated host: notes the TERM it was given, runs
# the scenario's editor script on the file when there is one, and records its
# arguments and exit status in the trace.
# shellcheck source=sim/simpaths.sh
. /usr/lib/tarnsim/simpaths.sh
trace() {
    printf '%s\n' "$*" >>"$sim_trace" 2>/dev/null
}

if [ -n "${TERM+set}" ]; then
    trace "editor-env TERM=$TERM"
else
    trace "editor-env TERM unset"
fi
status=0
if [ -f "$sim_editor_shell" ]; then
    sh "$sim_editor_shell" "$@"
    status=$?
fi
trace "editor $* $status"
exit $status
