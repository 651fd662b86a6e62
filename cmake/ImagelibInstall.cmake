# Installs the static and shared libraries, the public headers below
# include/imagelib-<major>/, the CMake package (find_package(imagelib CONFIG)) and
# two pkg-config files. The package's imagelib::imagelib is the shared library,
# which a consumer uses with no other package's development files; the static
# imagelib::imagelib_static comes with COMPONENTS static, which finds what it links.
# imagelib.pc is the shared library, imagelib-static.pc the archive.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(IMAGELIB_INCLUDE_SUBDIR "imagelib-${PROJECT_VERSION_MAJOR}")
set(IMAGELIB_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/imagelib")

# Two export sets, so that loading the shared target never needs the static
# one's link dependencies (SDL2, the codec libraries).
install(TARGETS imagelib_shared EXPORT imagelibTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${IMAGELIB_INCLUDE_SUBDIR}")
install(TARGETS imagelib EXPORT imagelibStaticTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${IMAGELIB_INCLUDE_SUBDIR}")
# include/ holds the public headers and nothing else: it is installed as it is.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${IMAGELIB_INCLUDE_SUBDIR}")

install(EXPORT imagelibTargets NAMESPACE imagelib:: DESTINATION "${IMAGELIB_CMAKE_DIR}")
install(EXPORT imagelibStaticTargets NAMESPACE imagelib:: DESTINATION "${IMAGELIB_CMAKE_DIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/imagelibConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/imagelibConfig.cmake" INSTALL_DESTINATION "${IMAGELIB_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/imagelibConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/imagelibConfig.cmake"
  "${PROJECT_BINARY_DIR}/imagelibConfigVersion.cmake" DESTINATION "${IMAGELIB_CMAKE_DIR}")

# pkg-config, relocatable (the prefix is found from the .pc file's own folder).
# imagelib.pc: -I and -limagelib, nothing else (the shared library brings its
# own dependencies). imagelib-static.pc: the archive by its path, so that it is
# linked even beside libimagelib.so, and under Libs.private what it links: the
# window and codec libraries (as flags, not Requires.private, whose Cflags would
# reach every consumer), the C++ runtime for a C program, maths and threads.
find_package(PkgConfig REQUIRED)
set(IMAGELIB_PC_STATIC_LIBS "")
if(IMAGELIB_WITH_SDL)
  pkg_check_modules(IMAGELIB_PC_SDL2 QUIET sdl2)
  if(IMAGELIB_PC_SDL2_FOUND)
    list(APPEND IMAGELIB_PC_STATIC_LIBS ${IMAGELIB_PC_SDL2_LDFLAGS})
  else()
    list(APPEND IMAGELIB_PC_STATIC_LIBS -lSDL2)
  endif()
endif()
if(IMAGELIB_PC_CODECS)
  pkg_check_modules(IMAGELIB_PC_CODEC_FLAGS REQUIRED QUIET ${IMAGELIB_PC_CODECS})
  list(APPEND IMAGELIB_PC_STATIC_LIBS ${IMAGELIB_PC_CODEC_FLAGS_LDFLAGS})
endif()
# The linker searches its own folders anyway; -L for them only adds noise.
foreach(folder IN LISTS CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
  list(REMOVE_ITEM IMAGELIB_PC_STATIC_LIBS "-L${folder}")
endforeach()
list(APPEND IMAGELIB_PC_STATIC_LIBS -lstdc++ -lm ${CMAKE_THREAD_LIBS_INIT})
list(JOIN IMAGELIB_PC_STATIC_LIBS " " IMAGELIB_PC_STATIC_LIBS)
file(RELATIVE_PATH IMAGELIB_PC_PREFIX_FROM_PCDIR
  "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" IMAGELIB_PC_PREFIX_FROM_PCDIR "${IMAGELIB_PC_PREFIX_FROM_PCDIR}")
foreach(pc IN ITEMS imagelib imagelib-static)
  configure_file("${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in" "${PROJECT_BINARY_DIR}/${pc}.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/${pc}.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endforeach()
