# The library's layers. Each layer is an OBJECT library of its own sources, with
# its own dependencies (imagelib_layer_link); imagelib_combine_layers makes the
# static imagelib and the shared imagelib_shared of all of them.
#
# The sources compile once, position-independent and with hidden symbols (the
# shared library exports only what IMAGELIB_API marks). In the tree
# imagelib::imagelib is the static library, whose internals the tests reach; the
# installed package's imagelib::imagelib is the shared one.
set(IMAGELIB_LAYERS "")

function(imagelib_layer name)
  add_library(${name} OBJECT ${ARGN})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/include" "${PROJECT_SOURCE_DIR}"
                                            "${IMAGELIB_FORMAT_LIST_DIR}")
  target_compile_features(${name} PRIVATE cxx_std_20)
  imagelib_warnings(${name})
  set(IMAGELIB_LAYERS ${IMAGELIB_LAYERS} ${name} PARENT_SCOPE)
endfunction()

# What a layer links: given to the layer for its compile flags and, unless the
# dependency is header-only (HEADERS), to both libraries the layers make.
function(imagelib_layer_link layer scope)
  cmake_parse_arguments(PARSE_ARGV 2 arg "HEADERS" "" "")
  target_link_libraries(${layer} PRIVATE ${arg_UNPARSED_ARGUMENTS})
  if(NOT arg_HEADERS)
    set_property(GLOBAL APPEND PROPERTY IMAGELIB_LINK_${scope} ${arg_UNPARSED_ARGUMENTS})
  endif()
endfunction()

function(imagelib_combine_layers)
  set(objects "")
  foreach(layer IN LISTS ARGN)
    list(APPEND objects $<TARGET_OBJECTS:${layer}>)
  endforeach()
  add_library(imagelib STATIC ${objects})
  add_library(imagelib_shared SHARED ${objects})
  set_target_properties(imagelib PROPERTIES OUTPUT_NAME imagelib EXPORT_NAME imagelib_static)
  set_target_properties(imagelib_shared PROPERTIES OUTPUT_NAME imagelib EXPORT_NAME imagelib
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  add_library(imagelib::imagelib ALIAS imagelib)
  add_library(imagelib::imagelib_static ALIAS imagelib)
  add_library(imagelib::imagelib_shared ALIAS imagelib_shared)
  get_property(public GLOBAL PROPERTY IMAGELIB_LINK_PUBLIC)
  get_property(private GLOBAL PROPERTY IMAGELIB_LINK_PRIVATE)
  foreach(library IN ITEMS imagelib imagelib_shared)
    # The public headers (include/), and in the tree the internal ones beside
    # their sources, which the viewer, the tools and the tests use.
    target_include_directories(${library} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
      $<BUILD_INTERFACE:${IMAGELIB_FORMAT_LIST_DIR}>)
    # The sources need C++20 (set on each layer); the public headers ask nothing
    # beyond C99 or C++11 of a consumer.
    target_link_libraries(${library} PUBLIC ${public} PRIVATE ${private})
  endforeach()
endfunction()
