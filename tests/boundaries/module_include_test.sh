#!/usr/bin/env bash
# A file of mod_tarn compiles with moduleapi.h and include/, and does not
# compile when it includes another header of the tool (run.h): both files
# are built with mod_tarn's own include path.
#
#   module_include_test.sh BUILD_DIR
set -u
build=$1
if ! out=$(cmake --build "$build" --target boundary_module_sees_api 2>&1); then
    echo "a module file that includes only moduleapi.h and tarncfg.h does not compile:"
    echo "$out"
    exit 1
fi
if out=$(cmake --build "$build" --target boundary_module_sees_tool 2>&1); then
    echo "a module file that includes run.h compiles: mod_tarn sees more of the tool than moduleapi.h"
    exit 1
fi
if ! grep -q "run\.h" <<<"$out"; then
    echo "the module file that includes run.h failed for another reason:"
    echo "$out"
    exit 1
fi
echo "mod_tarn sees moduleapi.h and include/, not run.h"
