#!/bin/sh
# Program file of the simulated name-service cache. The tool only tests that
# it is there and executable; a call is recorded in the trace and succeeds.
printf '%s\n' "nscd $*" >>/var/log/tarnsim/trace 2>/dev/null
exit 0
