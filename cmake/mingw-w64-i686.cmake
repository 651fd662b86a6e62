# Toolchain file for 32-bit Windows, cross-built on Debian (g++-mingw-w64-i686):
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# The test programs need a 32-bit Wine (Debian's wine32, architecture i386).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(IMAGELIB_MINGW_TRIPLE i686-w64-mingw32)
set(IMAGELIB_WINE_NAMES wine)
# Only the 32-bit loader: Debian's /usr/bin/wine falls back to wine64, which cannot run it.
set(IMAGELIB_WINE_SEARCH NO_DEFAULT_PATH)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")
