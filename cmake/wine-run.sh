#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, in a Wine prefix of the build tree; the exit code
# is the program's. CMake uses it as the cross-compiling emulator, so ctest and
# gtest_discover_tests run the test programs through it.
#   wine-run.sh --prefix DIR --loader wine64|wine32 PROGRAM.exe [ARGS...]
# Exit code 77: the 32-bit loader cannot run on this kernel.
# The first call makes the prefix (wineboot) under a lock, so parallel first calls wait for it
# instead of racing. A 64-bit prefix runs both 64-bit and 32-bit programs.
set -euo pipefail

prefix=
loader=wine64
while [ $# -gt 0 ]; do
    case $1 in
        --prefix) prefix=$2; shift 2 ;;
        --loader) loader=$2; shift 2 ;;
        --) shift; break ;;
        *) break ;;
    esac
done
if [ -z "$prefix" ] || [ $# -eq 0 ]; then
    echo "usage: $0 --prefix DIR [--loader wine64|wine32] PROGRAM.exe [ARGS...]" >&2
    exit 2
fi

case $loader in
    wine64) wine=/usr/lib/wine/wine64 ;;
    wine32) wine=/usr/lib/wine/wine ;;
    *) echo "unknown loader $loader" >&2; exit 2 ;;
esac
if [ ! -x "$wine" ]; then
    echo "$wine is missing: run scripts/setup.sh" >&2
    exit 2
fi
# Some kernels run no 32-bit x86 Linux programs (no IA32 emulation), and so no 32-bit Wine: the
# exit code 77 lets ctest report the test as skipped (SKIP_RETURN_CODE) instead of failed.
if [ "$loader" = wine32 ] && ! "$wine" --version >/dev/null 2>&1; then
    echo "wine-run.sh: this kernel cannot run 32-bit x86 programs; $1 not run" >&2
    exit 77
fi

export WINEPREFIX=$prefix
export WINEARCH=win64
# No debug channels, no offer to install Mono or Gecko, no crash dialog.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

if [ ! -e "$prefix/.ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -e "$prefix/.ready" ]; then
        rm -rf "$prefix"
        /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
        /usr/lib/wine/wineserver -w
        touch "$prefix/.ready"
    fi
    flock -u 9
    exec 9>&-
fi

exec "$wine" "$@"
