#!/usr/bin/env bash
# Cross-builds both Windows deliverables, with their tests, into one bundle:
#   build/windows/VorlexColmeridian.vst3/Contents/x86_64-win/VorlexColmeridian.vst3
#   build/windows/VorlexColmeridian.vst3/Contents/x86-win/VorlexColmeridian.vst3
# The build trees are build/win-x86_64 and build/win-x86 (each builds libpng and GoogleTest for
# Windows once); their tests share the Wine prefix build/wineprefix. The Windows host test's
# reference is rendered first by the Linux build in the Windows profile (build/release).
# VORLEX_SKIP_SETUP=1 skips scripts/setup.sh; VORLEX_JOBS sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${VORLEX_SKIP_SETUP:-0}" != 1 ]; then
    ./scripts/setup.sh linux windows
fi
jobs=${VORLEX_JOBS:-$(nproc)}
root=$PWD/build
bundle=$root/windows/VorlexColmeridian.vst3
reference=$root/windows/reference.bin

# The reference: the Linux build's own rendering of the host test's cases in the Windows profile.
if [ ! -e "$root/release/CMakeCache.txt" ]; then
    cmake -S . -B "$root/release" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$root/release" -j "$jobs" --target WindowsReference
mkdir -p "$root/windows"
"$root/release/tools/WindowsReference" "$reference"

# Each tree's test programs start the other tree's FileMappingTest as a peer of the other width.
for arch in i686 x86_64; do
    case $arch in
        i686) tree=$root/win-x86; peer=$root/win-x86_64/tests ;;
        x86_64) tree=$root/win-x86_64; peer=$root/win-x86/tests ;;
    esac
    cmake -S . -B "$tree" --toolchain "$PWD/cmake/toolchains/mingw-$arch.cmake" \
        -DVORLEX_VST3_BUNDLE_DIR="$bundle" -DVORLEX_WINEPREFIX="$root/wineprefix" \
        -DVORLEX_WINDOWS_REFERENCE="$reference" -DVORLEX_PEER_TEST_DIR="$peer"
    cmake --build "$tree" -j "$jobs"
done
