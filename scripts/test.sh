#!/usr/bin/env bash
# Sets up, builds and runs every test: once optimised, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the concurrency test under ThreadSanitizer; then fuzzes state
# restore for a bounded number of inputs. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

# The test where editor changes race the audio thread also runs under ThreadSanitizer.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DVORLEX_SANITIZE_THREAD=ON -DVORLEX_BUILD_BENCHMARKS=OFF
cmake --build build/tsan -j "$jobs" --target ConcurrencyTest
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -R Concurrency

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVORLEX_SANITIZE=ON -DVORLEX_BUILD_BENCHMARKS=OFF
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# State restore through the VST3 interfaces and the AAX chunk calls, fuzzed with clang's libFuzzer
# (under AddressSanitizer and UBSan) from seeds the target writes itself: a bounded, repeatable run.
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVORLEX_BUILD_FUZZERS=ON -DVORLEX_BUILD_BENCHMARKS=OFF
cmake --build build/fuzz -j "$jobs" --target StateRestoreFuzzer
rm -rf build/fuzz/corpus build/fuzz/artifacts
mkdir -p build/fuzz/corpus build/fuzz/artifacts
VORLEX_FUZZ_SEEDS=build/fuzz/corpus ASAN_OPTIONS=detect_leaks=1 \
    build/fuzz/tests/StateRestoreFuzzer -runs=100000 -seed=1 -artifact_prefix=build/fuzz/artifacts/ \
    build/fuzz/corpus
