# The shared library exports exactly the public calls of cmake/public_calls.txt:
# a linker version script made from that list keeps every other symbol local,
# the C++ runtime's vague-linkage ones (typeinfo, vtables of std templates) too,
# which the hidden visibility of the sources cannot reach. On Windows the DLL
# (imagelib-1.dll, import library libimagelib.dll.a) exports what a module
# definition file made from the same list names.
set(IMAGELIB_PUBLIC_CALLS "${PROJECT_SOURCE_DIR}/cmake/public_calls.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${IMAGELIB_PUBLIC_CALLS}")
file(STRINGS "${IMAGELIB_PUBLIC_CALLS}" public_calls REGEX "^[A-Za-z_]")
list(TRANSFORM public_calls REPLACE "[ \t].*$" "")
if(WIN32)
  list(JOIN public_calls "\n    " public_calls)
  set(IMAGELIB_DEF_FILE "${PROJECT_BINARY_DIR}/imagelib.def")
  file(CONFIGURE OUTPUT "${IMAGELIB_DEF_FILE}" CONTENT
"; Made from cmake/public_calls.txt by ImagelibExports.cmake.
EXPORTS
    ${public_calls}
")
  unset(public_calls)
  target_sources(imagelib_shared PRIVATE "${IMAGELIB_DEF_FILE}")
  set_target_properties(imagelib_shared PROPERTIES PREFIX ""
    RUNTIME_OUTPUT_NAME imagelib-${PROJECT_VERSION_MAJOR} ARCHIVE_OUTPUT_NAME imagelib)
  return()
endif()
list(JOIN public_calls ";\n    " public_calls)
set(IMAGELIB_VERSION_SCRIPT "${PROJECT_BINARY_DIR}/imagelib.map")
# file(CONFIGURE) writes only on a change, so a reconfigure relinks nothing.
file(CONFIGURE OUTPUT "${IMAGELIB_VERSION_SCRIPT}" CONTENT
"/* Made from cmake/public_calls.txt by ImagelibExports.cmake. */
{
  global:
    ${public_calls};
  local:
    *;
};
")
unset(public_calls)
target_link_options(imagelib_shared PRIVATE "LINKER:--version-script=${IMAGELIB_VERSION_SCRIPT}")
set_property(TARGET imagelib_shared APPEND PROPERTY LINK_DEPENDS "${IMAGELIB_VERSION_SCRIPT}")
