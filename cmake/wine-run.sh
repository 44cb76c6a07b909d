#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, in a Wine prefix of the build tree; the exit code
# is the program's. CMake uses it as the cross-compiling emulator, so ctest and
# gtest_discover_tests run the test programs through it.
#   wine-run.sh --prefix DIR --loader wine64|wine32 PROGRAM.exe [ARGS...]
#   wine-run.sh --route      says how 32-bit x86 programs run here (one line), and exits 0
# The first call makes the prefix (wineboot) under a lock, so parallel first calls wait for it
# instead of racing. A 64-bit prefix runs both 64-bit and 32-bit programs.
#
# 32-bit x86 programs (Wine's 32-bit loader, and so every 32-bit Windows program) run
#   - natively, where the kernel runs them;
#   - else under qemu-i386-static, registered for 32-bit x86 ELF files in the binfmt_misc of a
#     private user and mount namespace (each user namespace has a binfmt_misc of its own from
#     Linux 6.7 on); nothing changes outside it. Then every Wine program runs in such a
#     namespace, 64-bit ones too, since they may start 32-bit ones, and the prefix is made there,
#     or its syswow64 would stay empty. The 32-bit processes preload cmake/qemu-i386-tls.c
#     (built here with clang on first use), without which their threads share one TLS descriptor;
#   - else not: a 32-bit program exits with 77, which ctest reports as Skipped, and a 64-bit one
#     finds the reason in VORLEX_NO_32BIT_REASON.
# VORLEX_32BIT_ROUTE=qemu or none takes that route even where the kernel runs 32-bit programs.
# A wineserver started in a namespace serves the prefix for every process of the same user, in
# or out of one: `wineserver -k` from outside ends it.
set -euo pipefail

script=$(readlink -f "${BASH_SOURCE[0]}")
wine32=/usr/lib/wine/wine
qemu=/usr/bin/qemu-i386-static
# 32-bit little-endian x86 ELF executables and shared objects (type 2 or 3, machine 3). F opens
# the emulator now, so it serves whatever the namespace's mounts become.
binfmt_entry=':vorlex-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'$qemu':F'

# Inside a fresh user and mount namespace: registers the emulator there, or says why it cannot.
register_qemu() {
    local err
    if ! err=$(mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>&1); then
        echo "binfmt_misc cannot be mounted in a user namespace (Linux 6.7 or later can): $err"
        return 1
    fi
    if ! printf '%s' "$binfmt_entry" >/proc/sys/fs/binfmt_misc/register 2>/dev/null; then
        echo "qemu-i386-static cannot be registered in the namespace's binfmt_misc"
        return 1
    fi
}

# The namespace keeps the caller's user: root inside for the mount and the registration, then,
# for a caller other than root, a nested namespace that maps the caller's own ids back, so that
# Wine finds the same prefix owner and server folder as outside.
enter_namespace() {
    local uid gid
    uid=$(id -u)
    gid=$(id -g)
    exec unshare --user --map-root-user --mount -- "$script" --in-namespace "$uid" "$gid" "$@"
}

if [ "${1:-}" = --in-namespace ]; then
    uid=$2 gid=$3
    shift 3
    if ! reason=$(register_qemu); then
        echo "$reason" >&2
        exit 1
    fi
    export VORLEX_32BIT_IN_NAMESPACE=1
    if [ "$uid" != 0 ]; then
        exec unshare --user --map-user="$uid" --map-group="$gid" -- "$script" "$@"
    fi
    exec "$script" "$@"
fi

# How 32-bit programs run here: "native", "qemu", or "none: the reason".
route() {
    local forced=${VORLEX_32BIT_ROUTE:-auto} out
    if [ -n "${VORLEX_32BIT_IN_NAMESPACE:-}" ]; then
        echo qemu
        return
    fi
    case $forced in
        auto) if "$wine32" --version >/dev/null 2>&1; then echo native; return; fi ;;
        qemu) ;;
        none) echo "none: VORLEX_32BIT_ROUTE=none"; return ;;
        *) echo "none: VORLEX_32BIT_ROUTE=$forced is none of auto, qemu, none"; return ;;
    esac
    if [ ! -x "$wine32" ] || [ ! -e /usr/lib/wine/wine-preloader ]; then
        echo "none: the kernel runs no 32-bit x86 program, and 32-bit Wine (wine32:i386, wine32-preloader:i386) is missing"
    elif [ ! -x "$qemu" ]; then
        echo "none: the kernel runs no 32-bit x86 program, and qemu-i386-static (qemu-user-static) is missing"
    elif ! command -v clang >/dev/null; then
        echo "none: the kernel runs no 32-bit x86 program, and clang, which builds the library 32-bit Wine needs under qemu, is missing"
    elif ! command -v unshare >/dev/null; then
        echo "none: the kernel runs no 32-bit x86 program, and unshare (util-linux) is missing"
    elif ! out=$(unshare --user --map-root-user --mount -- "$script" --in-namespace 0 0 --probe 2>&1); then
        echo "none: the kernel runs no 32-bit x86 program, and in a private namespace: ${out:-unshare failed}" | head -n 1
    else
        echo qemu
    fi
}

case ${1:-} in
    --probe)
        exec "$wine32" --version >/dev/null ;;
    --route)
        r=$(route)
        case $r in
            native) echo "32-bit x86 programs run natively" ;;
            qemu) echo "32-bit x86 programs run under qemu-i386-static in a private user namespace" ;;
            none:*) echo "32-bit x86 programs cannot run here, so the 32-bit Windows tests report Skipped: ${r#none: }" ;;
        esac
        exit 0 ;;
esac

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
    wine32) wine=$wine32 ;;
    *) echo "unknown loader $loader" >&2; exit 2 ;;
esac
if [ ! -x "$wine" ]; then
    echo "$wine is missing: run scripts/setup.sh windows" >&2
    exit 2
fi

# Builds cmake/qemu-i386-tls.c once per build tree, for 32-bit processes, and an empty library
# of the same name for 64-bit ones, so that one LD_PRELOAD with ld.so's $LIB serves both widths.
qemu_tls_library() {
    local dir source=${script%/*}/qemu-i386-tls.c name=libvorlex-qemu-tls.so
    dir=$(dirname "$prefix")/qemu-i386-tls
    mkdir -p "$dir"
    (
        flock 9
        if [ ! "$dir/lib/i386-linux-gnu/$name" -nt "$source" ]; then
            mkdir -p "$dir/lib/i386-linux-gnu" "$dir/lib/x86_64-linux-gnu"
            : >"$dir/empty.c"
            clang -shared -nostdlib -o "$dir/lib/x86_64-linux-gnu/$name" "$dir/empty.c"
            clang --target=i386-linux-gnu -shared -nostdlib -fPIC -O2 -Wall -Wextra \
                -o "$dir/lib/i386-linux-gnu/$name.tmp" "$source"
            mv "$dir/lib/i386-linux-gnu/$name.tmp" "$dir/lib/i386-linux-gnu/$name"
        fi
    ) 9>"$dir.lock"
    # shellcheck disable=SC2016 # $LIB is ld.so's, expanded per process
    echo "$dir/\$LIB/$name"
}

route=$(route)
case $route in
    native) ;;
    qemu)
        if [ -z "${VORLEX_32BIT_IN_NAMESPACE:-}" ]; then
            library=$(qemu_tls_library)
            export LD_PRELOAD="$library${LD_PRELOAD:+:$LD_PRELOAD}"
            enter_namespace --prefix "$prefix" --loader "$loader" -- "$@"
        fi ;;
    none:*)
        # ctest reports exit code 77 as Skipped (SKIP_RETURN_CODE).
        if [ "$loader" = wine32 ]; then
            echo "wine-run.sh: $1 not run: ${route#none: }" >&2
            exit 77
        fi
        export VORLEX_NO_32BIT_REASON="${route#none: }" ;;
esac

export WINEPREFIX=$prefix
export WINEARCH=win64
# No debug channels, no offer to install Mono or Gecko, no crash dialog.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# A prefix made where no 32-bit program ran has an empty syswow64: made again once they run.
prefix_ready() {
    [ -e "$prefix/.ready" ] || return 1
    case $route in
        none:*) return 0 ;;
        *) [ -e "$prefix/drive_c/windows/syswow64/kernel32.dll" ] ;;
    esac
}
if ! prefix_ready; then
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if ! prefix_ready; then
        if [ -d "$prefix" ]; then
            /usr/lib/wine/wineserver -k 2>/dev/null || true
        fi
        rm -rf "$prefix"
        /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
        /usr/lib/wine/wineserver -w
        touch "$prefix/.ready"
    fi
    flock -u 9
    exec 9>&-
fi

exec "$wine" "$@"
