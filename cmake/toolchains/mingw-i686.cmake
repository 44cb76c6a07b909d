# Cross-builds for 32-bit Windows with Debian's MinGW-w64 (-posix thread model).
# Use: cmake --toolchain cmake/toolchains/mingw-i686.cmake ...
set(VORLEX_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR X86)
# The compiler's default is x87 maths: SSE2 instead, so that float and double round as on x64 and
# the MXCSR flush-to-zero bits take effect.
set(VORLEX_MINGW_ARCH_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
