# Builds the libraries Debian has no MinGW build of, for the toolchain in use, once per build tree:
#   libpng     from Debian's source package (the installed libpng-dev's version where it is
#              served), fetched by fetch-debian-source.sh through a private apt configuration;
#   GoogleTest from /usr/src/googletest of Debian's googletest package.
# zlib is Debian's static MinGW build (libz-mingw-w64-dev). The results are imported as the
# targets find_package would give: PNG::PNG, ZLIB::ZLIB, GTest::gtest, GTest::gtest_main,
# GTest::gmock and GTest::gmock_main. What was built from which source is written to
# <VORLEX_WINDOWS_DEPS_DIR>/SOURCES.txt.
include_guard(GLOBAL)

if(NOT (CMAKE_CROSSCOMPILING AND WIN32 AND MINGW))
    message(FATAL_ERROR "WindowsDeps.cmake is for a MinGW-w64 cross build (see cmake/toolchains)")
endif()

include(ExternalProject)

set(VORLEX_WINDOWS_DEPS_DIR ${CMAKE_BINARY_DIR}/windows-deps CACHE PATH
    "Where the Windows builds of libpng and GoogleTest are fetched, built and installed")
set(VORLEX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's sources (Debian package googletest)")

set(vorlex_deps_prefix ${VORLEX_WINDOWS_DEPS_DIR}/install)
set(vorlex_deps_lib ${vorlex_deps_prefix}/lib)
set(vorlex_deps_include ${vorlex_deps_prefix}/include)
# Imported targets must name include directories that exist when the build system is generated.
file(MAKE_DIRECTORY ${vorlex_deps_include})

cmake_path(ABSOLUTE_PATH CMAKE_TOOLCHAIN_FILE BASE_DIRECTORY ${CMAKE_BINARY_DIR}
    OUTPUT_VARIABLE vorlex_toolchain)
if(NOT EXISTS ${vorlex_toolchain})
    cmake_path(ABSOLUTE_PATH CMAKE_TOOLCHAIN_FILE BASE_DIRECTORY ${CMAKE_SOURCE_DIR}
        OUTPUT_VARIABLE vorlex_toolchain)
endif()

# The triplet's own directory holds the MinGW zlib; the static archive, not the DLL's import one.
get_filename_component(vorlex_mingw_root ${CMAKE_FIND_ROOT_PATH} ABSOLUTE)
set(vorlex_zlib_library ${vorlex_mingw_root}/lib/libz.a)
set(vorlex_zlib_include ${vorlex_mingw_root}/include)
if(NOT EXISTS ${vorlex_zlib_library})
    message(FATAL_ERROR "No static MinGW zlib at ${vorlex_zlib_library}: run scripts/setup.sh")
endif()
if(NOT EXISTS ${VORLEX_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources at ${VORLEX_GOOGLETEST_SOURCE}: run scripts/setup.sh")
endif()

set(vorlex_deps_cmake_args
    -DCMAKE_TOOLCHAIN_FILE=${vorlex_toolchain}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=${vorlex_deps_prefix}
    -DCMAKE_INSTALL_LIBDIR=lib
    -DBUILD_SHARED_LIBS=OFF)

ExternalProject_Add(vorlex_dep_libpng
    PREFIX ${VORLEX_WINDOWS_DEPS_DIR}/libpng
    SOURCE_DIR ${VORLEX_WINDOWS_DEPS_DIR}/libpng/source
    DOWNLOAD_COMMAND ${CMAKE_CURRENT_LIST_DIR}/fetch-debian-source.sh libpng1.6 libpng-dev
        ${VORLEX_WINDOWS_DEPS_DIR}/libpng/fetch ${VORLEX_WINDOWS_DEPS_DIR}/libpng/source
    CMAKE_ARGS ${vorlex_deps_cmake_args}
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
        -DZLIB_LIBRARY=${vorlex_zlib_library} -DZLIB_INCLUDE_DIR=${vorlex_zlib_include}
    BUILD_BYPRODUCTS ${vorlex_deps_lib}/libpng16.a
    LOG_DOWNLOAD ON LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

ExternalProject_Add(vorlex_dep_googletest
    PREFIX ${VORLEX_WINDOWS_DEPS_DIR}/googletest
    SOURCE_DIR ${VORLEX_GOOGLETEST_SOURCE}
    CMAKE_ARGS ${vorlex_deps_cmake_args} -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
    BUILD_BYPRODUCTS ${vorlex_deps_lib}/libgtest.a ${vorlex_deps_lib}/libgtest_main.a
        ${vorlex_deps_lib}/libgmock.a ${vorlex_deps_lib}/libgmock_main.a
    LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

# The record of sources: the fetch script's note for libpng, the package versions for the rest.
execute_process(COMMAND dpkg-query -W -f=\${Version} googletest
    OUTPUT_VARIABLE vorlex_googletest_version ERROR_QUIET)
execute_process(COMMAND dpkg-query -W -f=\${Version} libz-mingw-w64-dev
    OUTPUT_VARIABLE vorlex_zlib_version ERROR_QUIET)
file(WRITE ${VORLEX_WINDOWS_DEPS_DIR}/SOURCES.txt
    "googletest: Debian package googletest ${vorlex_googletest_version}, ${VORLEX_GOOGLETEST_SOURCE}\n"
    "zlib: Debian package libz-mingw-w64-dev ${vorlex_zlib_version}, ${vorlex_zlib_library}\n"
    "libpng: see ${VORLEX_WINDOWS_DEPS_DIR}/libpng/fetch/source.txt\n")

add_library(ZLIB::ZLIB STATIC IMPORTED GLOBAL)
set_target_properties(ZLIB::ZLIB PROPERTIES
    IMPORTED_LOCATION ${vorlex_zlib_library}
    INTERFACE_INCLUDE_DIRECTORIES ${vorlex_zlib_include})

add_library(PNG::PNG STATIC IMPORTED GLOBAL)
set_target_properties(PNG::PNG PROPERTIES
    IMPORTED_LOCATION ${vorlex_deps_lib}/libpng16.a
    INTERFACE_INCLUDE_DIRECTORIES ${vorlex_deps_include}
    INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_dependencies(PNG::PNG vorlex_dep_libpng)

add_library(GTest::gtest STATIC IMPORTED GLOBAL)
set_target_properties(GTest::gtest PROPERTIES
    IMPORTED_LOCATION ${vorlex_deps_lib}/libgtest.a
    INTERFACE_INCLUDE_DIRECTORIES ${vorlex_deps_include})
add_dependencies(GTest::gtest vorlex_dep_googletest)

foreach(name gtest_main gmock gmock_main)
    add_library(GTest::${name} STATIC IMPORTED GLOBAL)
    set_target_properties(GTest::${name} PROPERTIES
        IMPORTED_LOCATION ${vorlex_deps_lib}/lib${name}.a
        INTERFACE_LINK_LIBRARIES GTest::gtest)
    add_dependencies(GTest::${name} vorlex_dep_googletest)
endforeach()
set_property(TARGET GTest::gmock_main PROPERTY INTERFACE_LINK_LIBRARIES GTest::gmock)
