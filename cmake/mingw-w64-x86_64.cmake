# Toolchain file for 64-bit Windows, cross-built on Debian (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The test programs run under wine64 when it is installed.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(IMAGELIB_MINGW_TRIPLE x86_64-w64-mingw32)
set(IMAGELIB_WINE_NAMES wine64 wine)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")
