# The functions behind the rows of cmake/formats.cmake. Each row gives:
#   - its option (OPTION ON), on by default where the fast codec libraries are;
#   - its sources (IMAGELIB_FORMAT_SOURCES, below imagelib/) and its pkg-config
#     modules (IMAGELIB_PC_CODECS: the codecs layer, the CMake package's and
#     imagelib-static.pc's dependencies);
#   - the macro IMAGELIB_WITH_<NAME>, 0 or 1, defined for every target;
#   - its lines in imagelib/formats.h (generated), the lists the reader
#     table, the encoder table and the tests walk (as this build has them), and
#     in formats.tsv, the rows for the scripts (fuzz seeds, the README's check).
include(CMakeDependentOption)
set(IMAGELIB_FORMAT_SOURCES "")
set(IMAGELIB_PC_CODECS "")
set(IMAGELIB_ENABLED_CODECS "")  # the options that are on: WEBP, ZLIB, ...
if(IMAGELIB_WITH_FAST_CODECS)
  set(IMAGELIB_FORMAT_DEFINITIONS IMAGELIB_FAST_CODECS=1)
else()
  set(IMAGELIB_FORMAT_DEFINITIONS IMAGELIB_FAST_CODECS=0)
endif()
set(IMAGELIB_FORMAT_ROWS "")     # formats.tsv's lines
set(imagelib_readers "")
set(imagelib_encoders "")
set(imagelib_encode_functions "")
set(imagelib_extensions "")
set(imagelib_formats "")

# Whether a row's option is on, and the option itself (ON). A cross build's option
# defaults to whether the target's packages are there (cmake/*-linux-gnu.cmake).
function(imagelib_row_option name option title packages out)
  string(TOUPPER "${name}" upper)
  if(option STREQUAL "ON")
    set(default ON)
    if(CMAKE_CROSSCOMPILING AND packages AND IMAGELIB_WITH_FAST_CODECS
       AND NOT DEFINED CACHE{IMAGELIB_WITH_${upper}})
      find_package(PkgConfig REQUIRED)
      pkg_check_modules(IMAGELIB_PROBE_${upper} QUIET ${packages})
      if(NOT IMAGELIB_PROBE_${upper}_FOUND)
        set(default OFF)
      endif()
    endif()
    cmake_dependent_option(IMAGELIB_WITH_${upper} "Read ${title}" ${default} "IMAGELIB_WITH_FAST_CODECS" OFF)
    set(enabled ${IMAGELIB_WITH_${upper}})
  elseif(option STREQUAL "FAST")
    set(enabled ${IMAGELIB_WITH_FAST_CODECS})
  elseif(option STREQUAL "")
    set(enabled ON)
  else()
    message(FATAL_ERROR "format ${name}: OPTION is FAST or ON, not ${option}")
  endif()
  if(enabled)
    set(${out} 1 PARENT_SCOPE)
  else()
    set(${out} 0 PARENT_SCOPE)
  endif()
endfunction()

# What every row shares: the macro, the packages and the option's name.
macro(imagelib_row_common name option packages)
  string(TOUPPER "${name}" upper)
  list(APPEND IMAGELIB_FORMAT_DEFINITIONS IMAGELIB_WITH_${upper}=${enabled})
  if(enabled)
    list(APPEND IMAGELIB_PC_CODECS ${packages})
    if("${option}" STREQUAL "ON")
      list(APPEND IMAGELIB_ENABLED_CODECS ${upper})
    endif()
  endif()
endmacro()

macro(imagelib_row_export)
  foreach(variable IN ITEMS IMAGELIB_FORMAT_SOURCES IMAGELIB_PC_CODECS IMAGELIB_ENABLED_CODECS
                            IMAGELIB_FORMAT_DEFINITIONS IMAGELIB_FORMAT_ROWS imagelib_readers
                            imagelib_encoders imagelib_encode_functions imagelib_extensions
                            imagelib_formats)
    set(${variable} "${${variable}}" PARENT_SCOPE)
  endforeach()
endmacro()

function(imagelib_format name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALPHA" "OPTION;MAX_SIDE;TITLE"
                        "PACKAGES;READER;WITHOUT;ENCODER;EXTENSIONS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_EXTENSIONS OR NOT (arg_READER OR arg_ENCODER))
    message(FATAL_ERROR "format ${name}: a reader or an encoder, and its extensions")
  endif()
  imagelib_row_option(${name} "${arg_OPTION}" "${arg_TITLE}" "${arg_PACKAGES}" enabled)
  imagelib_row_common(${name} "${arg_OPTION}" "${arg_PACKAGES}")
  string(SUBSTRING "${name}" 0 1 first)
  string(TOUPPER "${first}" first)
  string(SUBSTRING "${name}" 1 -1 rest)
  set(Name "${first}${rest}")
  list(POP_FRONT arg_WITHOUT without_reader without_encoder)

  set(reader "")
  if(arg_READER)
    list(POP_FRONT arg_READER symbol)
    if(enabled)
      set(reader ${symbol})
      list(APPEND IMAGELIB_FORMAT_SOURCES ${arg_READER})
    else()
      set(reader ${without_reader})
    endif()
    if(reader)
      string(APPEND imagelib_readers " \\\n    X(${reader})")
    endif()
  endif()

  set(encoder nullptr)
  if(arg_ENCODER)
    list(POP_FRONT arg_ENCODER function)
    if(enabled OR without_encoder)
      set(encoder ${function})
      list(APPEND IMAGELIB_FORMAT_SOURCES ${arg_ENCODER})
      string(APPEND imagelib_encode_functions " \\\n    X(${function})")
    endif()
    if(arg_ALPHA)
      set(alpha true)
    else()
      set(alpha false)
    endif()
    if(NOT arg_MAX_SIDE)
      set(arg_MAX_SIDE INT32_MAX)
    endif()
    string(APPEND imagelib_encoders
           " \\\n    X(${Name}, \"${name}\", ${alpha}, ${arg_MAX_SIDE}, ${encoder})")
    foreach(extension IN LISTS arg_EXTENSIONS)
      string(APPEND imagelib_extensions " \\\n    X(\".${extension}\", ${Name})")
    endforeach()
  endif()

  list(JOIN arg_EXTENSIONS " " extensions)
  set(reads 0)
  if(reader)
    set(reads 1)
  endif()
  set(writes 0)
  if(NOT encoder STREQUAL "nullptr")
    set(writes 1)
  endif()
  if("${arg_OPTION}" STREQUAL "ON")
    set(kind library)
  elseif("${arg_OPTION}" STREQUAL "FAST")
    set(kind fast)
  else()
    set(kind own)
  endif()
  string(APPEND imagelib_formats
         " \\\n    X(${name}, \"${kind}\", ${enabled}, ${reads}, ${writes}, \"${extensions}\")")
  # The table tells the row's reader and encoder apart from this build's.
  set(has_reader 0)
  set(has_encoder 0)
  if(symbol)
    set(has_reader 1)
  endif()
  if(function)
    set(has_encoder 1)
  endif()
  list(APPEND IMAGELIB_FORMAT_ROWS
       "${name}\t${kind}\t${enabled}\t${has_reader}\t${has_encoder}\t${extensions}")
  imagelib_row_export()
endfunction()

# A codec library that serves no format of its own (zlib): its option, packages,
# sources and macro.
function(imagelib_codec_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TITLE" "PACKAGES;SOURCES")
  imagelib_row_option(${name} ON "${arg_TITLE}" "${arg_PACKAGES}" enabled)
  imagelib_row_common(${name} ON "${arg_PACKAGES}")
  if(enabled)
    list(APPEND IMAGELIB_FORMAT_SOURCES ${arg_SOURCES})
  endif()
  imagelib_row_export()
endfunction()

# Writes imagelib/formats.h and formats.tsv (only when they change, so that
# a reconfigure rebuilds nothing) and defines the macros for every target.
function(imagelib_write_format_list)
  set(IMAGELIB_FORMAT_LIST_DIR "${PROJECT_BINARY_DIR}/generated" PARENT_SCOPE)
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/generated/imagelib/formats.h" CONTENT
"#pragma once
// Made by cmake/ImagelibFormats.cmake from the rows of cmake/formats.cmake.

// The readers of this build, in the order their signatures are tried: X(reader).
#define IMAGELIB_READERS(X)${imagelib_readers}

// Every format the library writes, whether or not this build has its encoder:
// X(Name, \"name\", stores alpha, largest side, encode function or nullptr).
#define IMAGELIB_ENCODERS(X)${imagelib_encoders}

// The encode functions this build has: X(function).
#define IMAGELIB_ENCODE_FUNCTIONS(X)${imagelib_encode_functions}

// The file name extensions of the written formats: X(\".ext\", Name).
#define IMAGELIB_ENCODER_EXTENSIONS(X)${imagelib_extensions}

// Every format: X(name, \"kind\", built with its option, read, written, \"extensions\"),
// the kind \"own\" (always built), \"fast\" (with the fast codec libraries) or
// \"library\" (an option of its own, on a codec library).
#define IMAGELIB_FORMATS(X)${imagelib_formats}
")
  list(JOIN IMAGELIB_FORMAT_ROWS "\n" rows)
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/formats.tsv" CONTENT
"# name\tkind\tbuilt\thas a reader\thas an encoder\textensions (in any build)\n${rows}\n")
  add_compile_definitions(${IMAGELIB_FORMAT_DEFINITIONS})
endfunction()
