# Finds the single-header stb libraries (Debian: libstb-dev, headers in include/stb).
# Headers only, the same for every target: a cross build takes the host's too.
find_path(Stb_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb CMAKE_FIND_ROOT_PATH_BOTH)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Stb REQUIRED_VARS Stb_INCLUDE_DIR)
if(Stb_FOUND AND NOT TARGET Stb::headers)
  add_library(Stb::headers INTERFACE IMPORTED)
  set_target_properties(Stb::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${Stb_INCLUDE_DIR}")
endif()
