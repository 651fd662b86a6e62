# Toolchain file for a 32-bit x86 build on a 64-bit Debian host (g++-multilib):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/m32.cmake -DIMAGELIB_WITH_SDL=OFF
#         -DIMAGELIB_WITH_FAST_CODECS=OFF -DIMAGELIB_GTEST_FROM_SOURCE=ON
# The host's libraries are 64-bit, so the build uses none but the C++ runtime's.
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
