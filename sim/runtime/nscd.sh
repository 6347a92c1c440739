#!/bin/sh
# Program file of the simulated name-service cache. The tool only tests that
# it is there and executable; a call is recorded in the trace and succeeds.
# shellcheck source=sim/simpaths.sh
. /usr/lib/tarnsim/simpaths.sh
printf '%s\n' "nscd $*" >>"$sim_trace" 2>/dev/null
exit 0
