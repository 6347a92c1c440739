#!/usr/bin/env bash
# The build's switches: a package build (BUILD_TESTING=OFF) configures
# without GoogleTest and leaves the tests out; -Werror only with TARN_WERROR;
# the tool installs under /usr with its libraries in /usr/lib by default;
# the hardening flags (TARN_HARDEN, on by default) beside the environment's
# flags, which they never cancel, and every protection in the binaries of
# this build.
# shellcheck source=tests/pkg/pkglib.sh
. "$(dirname "$0")/pkglib.sh"
require cmake hardening-check objdump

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
    # (the warnings that the build always makes errors are named: -Werror=...)
    grep -Eq -- '-Werror( |")' "$scratch/package/compile_commands.json" &&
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
    werror=$(grep '"command"' "$scratch/ci/compile_commands.json" | grep -Ec -- '-Werror( |")')
    [ "$total" -gt 0 ] || fail "no compile commands"
    expect_eq "compilations with -Werror" "$total" "$werror"
else
    fail "TARN_WERROR=ON does not configure: $out"
fi

# command_of NAME SOURCE: the compile command of SOURCE in the build NAME
command_of() {
    grep '"command"' "$scratch/$1/compile_commands.json" | grep -F -- "/$2\"" | head -1
}
if configure hardened -DBUILD_TESTING=OFF; then
    cmd=$(command_of hardened tarncfg/tarncfg.cc)
    for flag in -fstack-protector-strong -fstack-clash-protection -fcf-protection -D_FORTIFY_SOURCE=2; do
        case " $cmd " in *" $flag "*) ;; *) fail "TARN_HARDEN: no $flag in: $cmd" ;; esac
    done
    # position-independent code for the executable (-fPIC where the file is
    # compiled into an object library, which serves a PIE as well)
    case " $cmd " in *" -fPIE "* | *" -fPIC "*) ;; *) fail "TARN_HARDEN: no -fPIE or -fPIC in: $cmd" ;; esac
    grep -q -- '-pie' "$scratch/hardened/tarncfg/CMakeFiles/tarncfg.dir/link.txt" ||
        fail "TARN_HARDEN: tarncfg is not linked as a position-independent executable"
    grep -q -- '-Wl,-z,relro -Wl,-z,now' "$scratch/hardened/tarncfg/CMakeFiles/tarncfg.dir/link.txt" ||
        fail "TARN_HARDEN: tarncfg is not linked with -z relro -z now"
else
    fail "the default build does not configure: $out"
fi
# the environment's flags come first and win: a protection they switch off
# or choose otherwise is not added again, CPPFLAGS reach both languages
if CFLAGS="-O1 -fno-stack-protector" CXXFLAGS="-O1 -fno-stack-protector" \
    CPPFLAGS="-D_FORTIFY_SOURCE=1 -DTARN_FROM_CPPFLAGS" LDFLAGS="-Wl,-z,lazy" \
    configure given -DBUILD_TESTING=OFF; then
    cmd=$(command_of given tarncfg/tarncfg.cc)
    for flag in -fno-stack-protector -D_FORTIFY_SOURCE=1 -DTARN_FROM_CPPFLAGS -fstack-clash-protection; do
        case " $cmd " in *" $flag "*) ;; *) fail "given flags: no $flag in: $cmd" ;; esac
    done
    for flag in -fstack-protector-strong -D_FORTIFY_SOURCE=2; do
        case " $cmd " in *" $flag "*) fail "given flags: $flag added to: $cmd" ;; esac
    done
    case " $(command_of given confstore/conffile.cc) " in
    *" -DTARN_FROM_CPPFLAGS "*) ;; *) fail "CPPFLAGS do not reach the C++ files" ;; esac
    grep -q -- '-z,now' "$scratch/given/tarncfg/CMakeFiles/tarncfg.dir/link.txt" &&
        fail "given flags: -z now added to -z lazy"
else
    fail "a build with the environment's flags does not configure: $out"
fi
# without TARN_HARDEN nothing is added; the sanitizers go without
# _FORTIFY_SOURCE
if configure plain -DBUILD_TESTING=OFF -DTARN_HARDEN=OFF; then
    case " $(command_of plain tarncfg/run.cc) " in
    *" -fstack-protector-strong "* | *" -D_FORTIFY_SOURCE=2 "*) fail "TARN_HARDEN=OFF still hardens" ;;
    esac
fi
if configure sanitized -DBUILD_TESTING=OFF -DTARN_SANITIZE=ON; then
    case " $(command_of sanitized tarncfg/run.cc) " in
    *_FORTIFY_SOURCE*) fail "a sanitizer build with _FORTIFY_SOURCE" ;;
    esac
fi

# the binaries of this build (configured as the tests' build is)
if grep -q '^TARN_HARDEN:BOOL=ON' "$build/CMakeCache.txt" && ! grep -q '^TARN_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    check_hardening "this build" "$build/tarncfg/tarncfg" "$build/confstore/tarnconf" \
        "$build/confstore/libtarnconf.so.1"
fi

finish
