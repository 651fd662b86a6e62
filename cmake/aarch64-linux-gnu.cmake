# Toolchain file for 64-bit ARM Linux, cross-built on Debian (g++-aarch64-linux-gnu):
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# NEON is part of every AArch64 processor: its fast paths are built in, no run-time
# choice. The test programs run under qemu-aarch64 (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(IMAGELIB_CROSS_TRIPLE aarch64-linux-gnu)
set(IMAGELIB_QEMU qemu-aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/cross-linux-common.cmake")
