# What both mingw-w64 toolchain files share (they set IMAGELIB_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first). Debian's cross compilers come in two thread
# models; the posix one has std::thread and std::mutex, which the facility uses.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${IMAGELIB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${IMAGELIB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${IMAGELIB_MINGW_TRIPLE}-windres)

# Libraries and packages come from the target's folder only; programs (Python,
# the fixture encoders) are the host's. Header-only packages (stb) are searched on
# the host as well, see FindStb.cmake.
set(CMAKE_FIND_ROOT_PATH /usr/${IMAGELIB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime (libgcc, libstdc++, winpthread) is linked in, so that
# the programs and imagelib-1.dll need no DLL beyond the system's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# The test programs run under Wine where it is installed for this target. Their
# tests are listed when ctest runs (in its Wine prefix, scripts/wine-ctest), not
# at build time, so that a build without that Wine still links everything.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  # Debian keeps the loaders in /usr/lib/wine: wine64, and wine (the 32-bit one,
  # from wine32:i386).
  find_program(IMAGELIB_WINE NAMES ${IMAGELIB_WINE_NAMES} PATHS /usr/lib/wine
    ${IMAGELIB_WINE_SEARCH} NO_CMAKE_FIND_ROOT_PATH)
  if(IMAGELIB_WINE)
    # Through scripts/wine-run, which runs a program again when the loader itself
    # crashed as it ended.
    get_filename_component(imagelib_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run"
                           ABSOLUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${imagelib_wine_run};${IMAGELIB_WINE}")
  endif()
endif()
