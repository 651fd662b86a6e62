# Toolchain file for a 32-bit x86 build on a 64-bit Debian host (g++-12-multilib):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/m32.cmake -DIMAGELIB_WITH_SDL=OFF
#         -DIMAGELIB_WITH_FAST_CODECS=OFF -DIMAGELIB_GTEST_FROM_SOURCE=ON
# The host's libraries are 64-bit, so the build uses none but the C++ runtime's.
set(_m32_flags "-m32")
# The kernel's asm/ headers serve -m32 as well, but the /usr/include/asm link that
# reaches them comes with gcc-multilib, which cannot be installed beside the cross
# compilers. Without that link, a folder of the build's own holds it.
if(NOT EXISTS /usr/include/asm AND EXISTS /usr/include/x86_64-linux-gnu/asm)
    set(_m32_asm_folder "${CMAKE_BINARY_DIR}/m32-include")
    file(MAKE_DIRECTORY "${_m32_asm_folder}")
    if(NOT EXISTS "${_m32_asm_folder}/asm")
        file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm "${_m32_asm_folder}/asm" SYMBOLIC)
    endif()
    string(APPEND _m32_flags " -idirafter ${_m32_asm_folder}")
endif()
set(CMAKE_C_FLAGS_INIT "${_m32_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_m32_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
