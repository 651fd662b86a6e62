# The skip reasons of tests/skip_reasons.txt as C strings, for tests/support/skip.h:
# IMAGELIB_SKIP_REASON_<NAME> "<text>", in <build>/tests/generated/support/skip_reasons.h.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/skip_reasons.txt" imagelib_skip_lines REGEX "^[A-Z]")
set(imagelib_skip_header "// Made by tests/skip_reasons.cmake from tests/skip_reasons.txt.\n#pragma once\n")
foreach(line IN LISTS imagelib_skip_lines)
  string(REGEX MATCH "^([A-Z_0-9]+) +(.*)$" unused "${line}")
  string(REPLACE "\"" "\\\"" text "${CMAKE_MATCH_2}")
  string(APPEND imagelib_skip_header "#define IMAGELIB_SKIP_REASON_${CMAKE_MATCH_1} \"${text}\"\n")
endforeach()
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/support/skip_reasons.h"
     CONTENT "${imagelib_skip_header}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${CMAKE_CURRENT_LIST_DIR}/skip_reasons.txt")
include_directories("${CMAKE_CURRENT_BINARY_DIR}/generated")
