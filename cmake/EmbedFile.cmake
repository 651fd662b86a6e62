# Turns a file into a C++ table: cmake -DINPUT=<file> -DHEADER=<.h> -DSOURCE=<.cpp>
#   -DNAME=<table name> -DNAMESPACE=<namespace> -DINCLUDE=<header as included> -P EmbedFile.cmake
# The header carries the one size constant, <NAME>Size, taken from the file's length,
# and declares the table with that length, so the two cannot disagree.
foreach(var INPUT HEADER SOURCE NAME NAMESPACE INCLUDE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedFile.cmake: ${var} not set")
  endif()
endforeach()

file(SIZE "${INPUT}" length)
if(length EQUAL 0)
  message(FATAL_ERROR "EmbedFile.cmake: ${INPUT} is empty")
endif()
file(READ "${INPUT}" hex HEX)
# Sixteen bytes to a line ("0x89, 0x50, ..."); CMake's regular expressions have no
# repeat counts, so the line pattern spells out its 32 hex digits.
string(REPEAT "[0-9a-f]" 32 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
string(REGEX REPLACE ", \n" ",\n    " bytes "    ${bytes}")
string(REGEX REPLACE "[ \n]+$" "" bytes "${bytes}")

get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${HEADER}"
"// Generated from ${input_name} by EmbedFile.cmake; do not edit.
#pragma once
#include <cstdint>

namespace ${NAMESPACE} {

inline constexpr int32_t ${NAME}Size = ${length};
extern const unsigned char ${NAME}[${NAME}Size];

}  // namespace ${NAMESPACE}
")
file(WRITE "${SOURCE}"
"// Generated from ${input_name} by EmbedFile.cmake; do not edit.
#include \"${INCLUDE}\"

namespace ${NAMESPACE} {

const unsigned char ${NAME}[${NAME}Size] = {
${bytes}
};

}  // namespace ${NAMESPACE}
")
