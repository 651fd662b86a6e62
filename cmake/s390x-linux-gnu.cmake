# Toolchain file for 64-bit IBM Z Linux, big-endian, cross-built on Debian
# (g++-s390x-linux-gnu): the run that shows byte-order faults.
#   cmake -S . -B build-s390x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
# The test programs run under qemu-s390x (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(IMAGELIB_CROSS_TRIPLE s390x-linux-gnu)
set(IMAGELIB_QEMU qemu-s390x)
include("${CMAKE_CURRENT_LIST_DIR}/cross-linux-common.cmake")
