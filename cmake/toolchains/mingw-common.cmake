# Shared part of the MinGW-w64 toolchain files; they set VORLEX_MINGW_TRIPLET,
# CMAKE_SYSTEM_PROCESSOR and VORLEX_MINGW_ARCH_FLAGS before including it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10)

set(CMAKE_C_COMPILER ${VORLEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORLEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VORLEX_MINGW_TRIPLET}-windres)
set(CMAKE_AR /usr/bin/${VORLEX_MINGW_TRIPLET}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB /usr/bin/${VORLEX_MINGW_TRIPLET}-ranlib CACHE FILEPATH "Ranlib")

set(CMAKE_C_FLAGS_INIT "${VORLEX_MINGW_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VORLEX_MINGW_ARCH_FLAGS}")

# libgcc, libstdc++ and winpthread linked in, so the programs and DLLs import only Windows' own
# DLLs: -static makes the linker take every MinGW library from its archive (Windows' DLLs have
# import libraries only, so they stay imported).
set(vorlex_mingw_static_link "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${vorlex_mingw_static_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${vorlex_mingw_static_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${vorlex_mingw_static_link}")

set(CMAKE_FIND_ROOT_PATH /usr/${VORLEX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
