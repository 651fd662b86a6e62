# What both Linux cross toolchain files share (they set IMAGELIB_CROSS_TRIPLE,
# IMAGELIB_QEMU and CMAKE_SYSTEM_PROCESSOR first): Debian's cross compiler, the
# target's libraries from Debian's multiarch packages (/usr/lib/<triple>), and
# qemu-user to run the test programs on this machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${IMAGELIB_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${IMAGELIB_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${IMAGELIB_CROSS_TRIPLE})

# Libraries and packages come from the target's folders only; programs (Python,
# the fixture encoders) are the host's. Header-only packages (stb, qoi.h) are the
# same for every target and found on the host as well.
set(CMAKE_FIND_ROOT_PATH /usr/${IMAGELIB_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the target's .pc files only (the host's would link x86-64 code).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${IMAGELIB_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# The cross compiler's C library comes first: the dynamic loader (from -L) and
# libc.so.6 must be one build, and a multiarch libc6 may be another.
set(imagelib_target_libraries
    /usr/${IMAGELIB_CROSS_TRIPLE}/lib:/usr/lib/${IMAGELIB_CROSS_TRIPLE}:/lib/${IMAGELIB_CROSS_TRIPLE})

# IMAGELIB_CROSS_SYSROOT: a folder of the target's packages unpacked by
# scripts/cross-sysroot, for where Debian's multiarch packages do not install
# beside the host's (their versions must match the host's exactly).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES IMAGELIB_CROSS_SYSROOT)
if(IMAGELIB_CROSS_SYSROOT)
  set(sysroot_libraries
      ${IMAGELIB_CROSS_SYSROOT}/usr/lib/${IMAGELIB_CROSS_TRIPLE}:${IMAGELIB_CROSS_SYSROOT}/lib/${IMAGELIB_CROSS_TRIPLE})
  list(APPEND CMAKE_FIND_ROOT_PATH ${IMAGELIB_CROSS_SYSROOT})
  set(ENV{PKG_CONFIG_LIBDIR} "${IMAGELIB_CROSS_SYSROOT}/usr/lib/${IMAGELIB_CROSS_TRIPLE}/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${IMAGELIB_CROSS_SYSROOT}")
  string(REPLACE ":" ";" rpath_links "${sysroot_libraries}")
  list(TRANSFORM rpath_links PREPEND "-Wl,-rpath-link,")
  list(JOIN rpath_links " " rpath_links)
  # The target's own headers (jconfig.h) lie in the multiarch include folder.
  set(CMAKE_C_FLAGS_INIT "-isystem ${IMAGELIB_CROSS_SYSROOT}/usr/include/${IMAGELIB_CROSS_TRIPLE}")
  set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "${rpath_links}")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "${rpath_links}")
  set(imagelib_target_libraries "/usr/${IMAGELIB_CROSS_TRIPLE}/lib:${sysroot_libraries}:${imagelib_target_libraries}")
endif()

# No window (the headless backend: SDL2 is not among the target's packages),
# GoogleTest from its sources (Debian ships them; its libraries are the host's).
set(IMAGELIB_WITH_SDL OFF CACHE BOOL "")
set(IMAGELIB_BUILD_VIEWER OFF CACHE BOOL "")
set(IMAGELIB_GTEST_FROM_SOURCE ON CACHE BOOL "")
# The codec libraries where the target's packages are (each optional one defaults
# to whether its packages are found, see CMakeLists.txt); without them the
# library's own readers and stb do all.
if(NOT DEFINED IMAGELIB_WITH_FAST_CODECS)
  if(EXISTS /usr/lib/${IMAGELIB_CROSS_TRIPLE}/pkgconfig/libturbojpeg.pc OR
     EXISTS ${IMAGELIB_CROSS_SYSROOT}/usr/lib/${IMAGELIB_CROSS_TRIPLE}/pkgconfig/libturbojpeg.pc)
    set(IMAGELIB_WITH_FAST_CODECS ON CACHE BOOL "")
  else()
    set(IMAGELIB_WITH_FAST_CODECS OFF CACHE BOOL "")
  endif()
endif()

# The test programs run under qemu-user, with the target's C library as its root
# (the cross compiler's) and the multiarch libraries beside it. Their tests are
# listed when ctest runs, not at build time, which keeps the build quick.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(IMAGELIB_QEMU_PROGRAM ${IMAGELIB_QEMU} NO_CMAKE_FIND_ROOT_PATH)
  if(IMAGELIB_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        "${IMAGELIB_QEMU_PROGRAM};-L;/usr/${IMAGELIB_CROSS_TRIPLE};-E;LD_LIBRARY_PATH=${imagelib_target_libraries}")
  endif()
endif()
