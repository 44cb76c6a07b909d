#!/usr/bin/env bash
# Sets up, builds and runs every test: once optimised, then both Windows deliverables cross-built
# with their suites run under Wine, then the concurrency test under ThreadSanitizer and everything
# under AddressSanitizer and UndefinedBehaviorSanitizer; then fuzzes state restore for a bounded
# number of inputs. Exits non-zero on any failure.
# VORLEX_JOBS sets the parallel jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

jobs=${VORLEX_JOBS:-$(nproc)}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

# The Windows deliverables, 64-bit and 32-bit, and their test programs, one ctest test per program
# under Wine. Where the kernel cannot run 32-bit programs the 32-bit ones report Skipped.
VORLEX_SKIP_SETUP=1 VORLEX_JOBS=$jobs ./scripts/build-windows.sh
stop_wine() {
    for prefix in build/wineprefix build/wineprefix-display; do
        WINEPREFIX=$PWD/$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
    done
}
trap stop_wine EXIT
ctest --test-dir build/win-x86_64 --output-on-failure -j "$jobs"
ctest --test-dir build/win-x86 --output-on-failure -j "$jobs"
stop_wine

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
