#!/usr/bin/env bash
# Sets up, builds and runs every test: once optimised, then both Windows deliverables cross-built
# with their suites run under Wine, then the concurrency test under ThreadSanitizer and everything
# under AddressSanitizer and UndefinedBehaviorSanitizer; then fuzzes state restore for a bounded
# number of inputs. Exits non-zero on any failure.
# VORLEX_JOBS sets the parallel jobs (default: one per core). VORLEX_WINDOWS=0 leaves out the
# Windows deliverables: their packages, builds and suites.
set -euo pipefail
cd "$(dirname "$0")/.."

windows=${VORLEX_WINDOWS:-1}
if [ "$windows" = 1 ]; then
    ./scripts/setup.sh linux tests windows
else
    ./scripts/setup.sh linux tests
fi

jobs=${VORLEX_JOBS:-$(nproc)}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

# The Windows deliverables, 64-bit and 32-bit, and their test programs, one ctest test per program
# under Wine. 32-bit programs run natively, or under qemu-i386 in a private namespace, or report
# Skipped where neither can run them (cmake/wine-run.sh; the line below says which).
if [ "$windows" = 1 ]; then
    VORLEX_SKIP_SETUP=1 VORLEX_JOBS=$jobs ./scripts/build-windows.sh
    # Ends each prefix's server and waits for it to go. A server started inside a namespace
    # serves its prefix from outside too, so this ends those as well.
    stop_wine() {
        for prefix in build/wineprefix build/wineprefix-display; do
            WINEPREFIX=$PWD/$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
            WINEPREFIX=$PWD/$prefix /usr/lib/wine/wineserver -w 2>/dev/null || true
        done
    }
    trap stop_wine EXIT
    # A server keeps open the output of the program that started it, and so do the services it
    # starts, and ctest waits for a test's output to close: the shared prefix's server starts
    # here, persistent, with its services, and no test's output attached.
    start_wine() {
        local prefix=$PWD/build/wineprefix
        cmake/wine-run.sh --prefix "$prefix" --loader wine64 cmd.exe /c exit </dev/null >/dev/null 2>&1
        WINEPREFIX=$prefix /usr/lib/wine/wineserver -w
        WINEPREFIX=$prefix /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
        cmake/wine-run.sh --prefix "$prefix" --loader wine64 cmd.exe /c exit </dev/null >/dev/null 2>&1
    }
    cmake/wine-run.sh --route
    # Both widths share the display prefix of the editor tests, whose desktop keeps the display
    # it started on: each width's suite starts with no server of it running.
    for width in x86_64 x86; do
        started=$SECONDS
        start_wine
        ctest --test-dir "build/win-$width" --output-on-failure -j "$jobs"
        stop_wine
        echo "The $width Windows suites took $((SECONDS - started)) s"
    done
fi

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
