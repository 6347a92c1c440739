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
# A sanitizer build links its runtime into the executable, which exports
# that runtime's own C++ names: its replacements of operator new and delete,
# its namespaces, and the type names of clang's function-type checks.
runtime=' _Z(nw|na|dl|da)[A-Za-z0-9_]*$| _ZN[0-9]+__(ubsan|asan|lsan|sanitizer)| _ZT[IS]F'
if mangled=$(grep -E ' _Z' <<<"$symbols" | grep -Ev "$runtime"); then
    echo "mangled names among the exported symbols of $tool:"
    echo "$mangled"
    fail=1
fi
for name in moduleInfo common_params cfg_getpassword cfg_createInpFile exec_name IFlag; do
    grep -qE " $name\$" <<<"$symbols" || { echo "$tool does not export $name"; fail=1; }
done
exit "$fail"
