# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (-posix thread model, which has
# std::thread and std::mutex). Use: cmake --toolchain cmake/toolchains/mingw-x86_64.cmake ...
set(VORLEX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VORLEX_MINGW_ARCH_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
