#!/usr/bin/env bash
# Installs from Debian's packages the sets named, only the packages that are missing:
#   linux    build the Linux bundle with its tests and benchmarks, and run the benchmarks (what
#            scripts/run.sh needs)
#   tests    run every Linux test: clang's runtimes for the fuzz target, the German locale's sources
#   windows  cross-build both Windows deliverables and run their tests under Wine, 32-bit ones
#            included (MinGW-w64, Wine for both widths with the i386 architecture, qemu-user-static)
#   scripts/setup.sh [linux] [tests] [windows]      (no set named: all three)
# Only the windows set adds the i386 architecture or installs Wine and MinGW-w64.
set -euo pipefail

sets=("$@")
if [ ${#sets[@]} -eq 0 ]; then
    sets=(linux tests windows)
fi

packages=()
windows=0
for set in "${sets[@]}"; do
    case $set in
        linux)
            # The VST3 SDK's interfaces come with juce-modules-source-data; the X11 client libraries
            # (with the MIT-SHM extension's) are the editor's Linux back-end, XTest the editor tests'
            # input; the editor's benchmark and tests start an X server of their own: Xvfb.
            packages+=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev
                       juce-modules-source-data libxcb1-dev libxcb-shm0-dev libx11-dev libxtst-dev xvfb) ;;
        tests)
            # clang and libclang-rt-dev bring libFuzzer and clang's sanitizer runtimes; locales the
            # sources of the German locale that the tests of numbers in every locale build for
            # themselves.
            packages+=(clang libclang-rt-dev locales) ;;
        windows)
            windows=1
            # The -posix compilers: GCC's win32 thread model has no std::thread or std::mutex.
            # libpng and GoogleTest are built for Windows in the build tree from Debian's sources
            # (apt-get source needs dpkg-dev; GoogleTest's sources come with googletest).
            # 32-bit Windows programs run on the i386 build of Wine, which needs its preloader;
            # where the kernel runs no 32-bit program, cmake/wine-run.sh runs them under
            # qemu-i386-static in a namespace of their own, with a library clang builds. Without
            # binfmt-support (not installed here) qemu-user-static registers nothing, and it never
            # registers i386 on amd64. The editor's test under Wine runs in xvfb-run, which needs
            # xauth.
            packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
                       wine wine64 wine32:i386 wine32-preloader:i386 qemu-user-static clang
                       dpkg-dev xz-utils googletest xvfb xauth) ;;
        *)
            echo "usage: $0 [linux] [tests] [windows]" >&2
            exit 2 ;;
    esac
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

need_update=0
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
