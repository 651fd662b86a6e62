# The format fixtures: pictures made by independent encoders, with reference
# pixels from an independent decoder, written into the build tree before the
# format tests are built.
set(IMAGELIB_FORMAT_FIXTURES "${CMAKE_CURRENT_BINARY_DIR}/formats")
add_custom_command(
  OUTPUT "${IMAGELIB_FORMAT_FIXTURES}/manifest.tsv"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${IMAGELIB_FORMAT_FIXTURES}"
  COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/data/make_format_fixtures.py"
          "${IMAGELIB_FORMAT_FIXTURES}" "${IMAGELIB_TESTDATA}/pngsuite"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/data/make_format_fixtures.py"
  COMMENT "Writing the format fixtures"
  VERBATIM)
add_custom_target(format_fixtures DEPENDS "${IMAGELIB_FORMAT_FIXTURES}/manifest.tsv")
if(TARGET formats_test)
  add_dependencies(formats_test format_fixtures)
  target_compile_definitions(formats_test PRIVATE
    IMAGELIB_FORMAT_FIXTURES="${IMAGELIB_FORMAT_FIXTURES}")
endif()
