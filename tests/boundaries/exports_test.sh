#!/usr/bin/env bash
# The executable exports its functions and variables under their C names: no
# mangled (_Z) name among its dynamic symbols, and the names that plug-ins
# bind to are there.
#
#   exports_test.sh TARNCFG
set -u
tool=$1
symbols=$(nm -D --defined-only "$tool") || exit 1
fail=0
if mangled=$(grep -E ' _Z' <<<"$symbols"); then
    echo "mangled names among the exported symbols of $tool:"
    echo "$mangled"
    fail=1
fi
for name in moduleInfo common_params cfg_getpassword cfg_createInpFile exec_name IFlag; do
    grep -qE " $name\$" <<<"$symbols" || { echo "$tool does not export $name"; fail=1; }
done
exit "$fail"
