# Runs the Windows test programs of a MinGW-w64 cross build under Wine: sets the cross-compiling
# emulator, so add_test, ctest and gtest_discover_tests start them through wine-run.sh, with a
# Wine prefix of the build tree (made on first use). Include it before the test targets.
include_guard(GLOBAL)

if(CMAKE_CROSSCOMPILING AND WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(VORLEX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH
        "The Wine prefix the Windows tests run in")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(vorlex_wine_loader wine64)
    else()
        set(vorlex_wine_loader wine32)
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --prefix ${VORLEX_WINEPREFIX}
        --loader ${vorlex_wine_loader})
endif()
