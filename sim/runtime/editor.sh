#!/bin/sh
# Recording editor of the simulated host: notes the TERM it was given, runs
# the scenario's /etc/tarnsim/editor.sh on the file when there is one, and
# records its arguments and exit status in the trace.
trace() {
    printf '%s\n' "$*" >>/var/log/tarnsim/trace 2>/dev/null
}

if [ -n "${TERM+set}" ]; then
    trace "editor-env TERM=$TERM"
else
    trace "editor-env TERM unset"
fi
status=0
if [ -f /etc/tarnsim/editor.sh ]; then
    sh /etc/tarnsim/editor.sh "$@"
    status=$?
fi
trace "editor $* $status"
exit $status
