# Installs the static and shared libraries, the public headers below
# include/imagelib-<major>/, the CMake package (find_package(imagelib CONFIG)) and
# imagelib.pc. The package's imagelib::imagelib is the shared library,
# imagelib::imagelib_static the static one.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(IMAGELIB_INCLUDE_SUBDIR "imagelib-${PROJECT_VERSION_MAJOR}")
set(IMAGELIB_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/imagelib")

install(TARGETS imagelib imagelib_shared EXPORT imagelibTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${IMAGELIB_INCLUDE_SUBDIR}")
install(FILES
  "${PROJECT_SOURCE_DIR}/imagelib/imagelib.h"
  "${PROJECT_SOURCE_DIR}/imagelib/image_buffer.h"
  "${PROJECT_SOURCE_DIR}/imagelib/export.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${IMAGELIB_INCLUDE_SUBDIR}/imagelib")
install(FILES "${PROJECT_SOURCE_DIR}/platform/graphics.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${IMAGELIB_INCLUDE_SUBDIR}/platform")

install(EXPORT imagelibTargets NAMESPACE imagelib:: DESTINATION "${IMAGELIB_CMAKE_DIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/imagelibConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/imagelibConfig.cmake" INSTALL_DESTINATION "${IMAGELIB_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/imagelibConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/imagelibConfig.cmake"
  "${PROJECT_BINARY_DIR}/imagelibConfigVersion.cmake" DESTINATION "${IMAGELIB_CMAKE_DIR}")

# pkg-config: relocatable (the prefix is found from the .pc file's own folder).
# What a static link needs beyond -limagelib: the packages the library links
# privately, and the C++ runtime's maths and threads.
set(IMAGELIB_PC_REQUIRES_PRIVATE "")
if(IMAGELIB_WITH_SDL)
  list(APPEND IMAGELIB_PC_REQUIRES_PRIVATE sdl2)
endif()
list(APPEND IMAGELIB_PC_REQUIRES_PRIVATE ${IMAGELIB_PC_CODECS})
list(JOIN IMAGELIB_PC_REQUIRES_PRIVATE " " IMAGELIB_PC_REQUIRES_PRIVATE)
string(STRIP "-lm ${CMAKE_THREAD_LIBS_INIT}" IMAGELIB_PC_LIBS_PRIVATE)
file(RELATIVE_PATH IMAGELIB_PC_PREFIX_FROM_PCDIR
  "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" IMAGELIB_PC_PREFIX_FROM_PCDIR "${IMAGELIB_PC_PREFIX_FROM_PCDIR}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/imagelib.pc.in" "${PROJECT_BINARY_DIR}/imagelib.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/imagelib.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
