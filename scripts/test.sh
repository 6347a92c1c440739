#!/usr/bin/env bash
# Builds and runs the whole test suite three times: a normal build, one with
# AddressSanitizer and UndefinedBehaviorSanitizer, and one with clang and the
# same sanitizers (the slow labels, pkg among them, only in the first, with
# each unit binary run whole in a shuffled order); then
# runs every fuzz target for 30 seconds and checks that the sources follow
# .clang-format. Every test runs
# inside the simulated host. Each suite runs even when an earlier one failed;
# the exit status is 1 when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
failed=()

cmake -S . -B build -DTARN_WERROR=ON -DTARN_SANITIZE=OFF -DTARN_SLOW_TESTS=ON -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure || failed+=("gcc")
# Each unit binary (and the stand-ins' one) once more, whole, in one simulated
# host and in a shuffled order (gtest prints the seed): ctest gives every test
# a fresh host, which hides a test that passes only after another one.
for unit in build/tests/unit_*_test build/tests/sim_plugins_test; do
    if ! out=$(sim/host --build build -- "$unit" --gtest_shuffle 2>&1); then
        printf '%s\n' "$out" | grep -E 'Randomizing|Failure|FAILED' >&2
        failed+=("shuffled $(basename "$unit")")
    fi
done

cmake -S . -B build-asan -DTARN_WERROR=ON -DTARN_SANITIZE=ON -DTARN_SLOW_TESTS=OFF -DBUILD_TESTING=ON >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -j"$jobs" --output-on-failure || failed+=("gcc sanitizers")

CC=clang CXX=clang++ cmake -S . -B build-clang -DTARN_WERROR=ON -DTARN_SANITIZE=ON -DTARN_SLOW_TESTS=OFF -DBUILD_TESTING=ON >/dev/null
cmake --build build-clang -j"$jobs"
ctest --test-dir build-clang -j"$jobs" --output-on-failure || failed+=("clang sanitizers")

scripts/fuzz.sh 30 || failed+=("fuzzing")
scripts/format.sh --check || failed+=("format")

if [ ${#failed[@]} -gt 0 ]; then
    printf 'failed: %s\n' "${failed[@]}" >&2
    exit 1
fi
