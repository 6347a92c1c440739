#!/usr/bin/env bash
# The build's switches: a package build (BUILD_TESTING=OFF) configures
# without GoogleTest and leaves the tests out; -Werror only with TARN_WERROR;
# the tool installs under /usr with its libraries in /usr/lib by default.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/pkglib.sh"
require cmake

# configure NAME [OPTION...]: a fresh build folder $scratch/NAME with its
# compile commands; the output goes to $out
configure() {
    local name=$1
    shift
    out=$(cmake -S "$src" -B "$scratch/$name" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" 2>&1)
}

if configure package -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; then
    grep -q 'add_test\|gtest_discover_tests' "$scratch/package/CTestTestfile.cmake" 2>/dev/null &&
        fail "BUILD_TESTING=OFF still adds tests"
    [ ! -d "$scratch/package/tests" ] || fail "BUILD_TESTING=OFF still configures tests/"
    grep -q -- -Werror "$scratch/package/compile_commands.json" &&
        fail "-Werror without TARN_WERROR"
    cache=$(cat "$scratch/package/CMakeCache.txt")
    expect_line "default prefix" "$cache" "CMAKE_INSTALL_PREFIX:PATH=/usr"
    expect_line "library folder" "$cache" "CMAKE_INSTALL_LIBDIR:PATH=lib"
else
    fail "a build without GoogleTest does not configure: $out"
fi

if configure ci -DBUILD_TESTING=OFF -DTARN_WERROR=ON; then
    # every compilation of the tool and the store has -Werror
    total=$(grep -c '"command"' "$scratch/ci/compile_commands.json")
    werror=$(grep '"command"' "$scratch/ci/compile_commands.json" | grep -c -- -Werror)
    [ "$total" -gt 0 ] || fail "no compile commands"
    expect_eq "compilations with -Werror" "$total" "$werror"
else
    fail "TARN_WERROR=ON does not configure: $out"
fi

finish
