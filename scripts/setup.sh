#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages, only those that are missing.
# The Windows cross-build (MinGW-w64, Wine for both widths, Xvfb) comes too unless
# VORLEX_SETUP_WINDOWS=0, which leaves a Linux-only machine as it was.
set -euo pipefail

# clang and libclang-rt-dev bring libFuzzer and clang's sanitizer runtimes for the fuzz target; the X11
# client libraries the editor's Linux back-end (with the MIT-SHM extension's), XTest and Xvfb its
# tests; locales the German locale the tests of numbers in every locale build for themselves.
packages=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev juce-modules-source-data
          clang libclang-rt-dev libxcb1-dev libxcb-shm0-dev libx11-dev libxtst-dev xvfb locales)

windows=${VORLEX_SETUP_WINDOWS:-1}
if [ "$windows" = 1 ]; then
    # The -posix compilers: GCC's win32 thread model has no std::thread or std::mutex.
    # libpng and GoogleTest are built for Windows in the build tree from Debian's sources
    # (apt-get source needs dpkg-dev; GoogleTest's sources come with googletest).
    packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
               wine wine64 wine32:i386 dpkg-dev xz-utils googletest)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

need_update=0
# 32-bit Windows programs run on the i386 build of Wine.
if [ "$windows" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture"
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    need_update=1
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ] && [ "$need_update" = 0 ]; then
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
# Other jobs on a shared machine may hold the package lock for a while: wait for it.
apt_opts=(-o DPkg::Lock::Timeout=900)
"${sudo_cmd[@]}" apt-get "${apt_opts[@]}" update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
