# The format fixtures: pictures made by independent encoders, with reference
# pixels from an independent decoder, written into the build tree before the
# format tests are built. The formats read through codec libraries get fixtures
# only in a build that has those libraries.
string(REPLACE ";" "," IMAGELIB_FIXTURE_CODECS "${IMAGELIB_ENABLED_CODECS}")
set(IMAGELIB_FORMAT_FIXTURES "${CMAKE_CURRENT_BINARY_DIR}/formats")
add_custom_command(
  OUTPUT "${IMAGELIB_FORMAT_FIXTURES}/manifest.tsv"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${IMAGELIB_FORMAT_FIXTURES}"
  COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/data/make_format_fixtures.py"
          "${IMAGELIB_FORMAT_FIXTURES}" "${IMAGELIB_TESTDATA}/pngsuite"
          "${IMAGELIB_FIXTURE_CODECS}"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/data/make_format_fixtures.py"
          "${CMAKE_CURRENT_SOURCE_DIR}/data/fixture_tools.py"
  COMMENT "Writing the format fixtures"
  VERBATIM)
add_custom_target(format_fixtures DEPENDS "${IMAGELIB_FORMAT_FIXTURES}/manifest.tsv")
# The picture-limit tests read the ISO media files claiming huge sizes (bomb_*).
foreach(name IN ITEMS formats_test decompression_bomb_test)
  if(TARGET ${name})
    add_dependencies(${name} format_fixtures)
    target_compile_definitions(${name} PRIVATE
      IMAGELIB_FORMAT_FIXTURES="${IMAGELIB_FORMAT_FIXTURES}")
  endif()
endforeach()
