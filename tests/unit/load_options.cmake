# The loads with options (load_options_test), with fixtures that exiftool, avifenc
# and Pillow write at build time (tests/data/make_load_option_fixtures.py).
set(IMAGELIB_LOAD_OPTION_FIXTURES "${CMAKE_CURRENT_BINARY_DIR}/load_options")
add_custom_command(
  OUTPUT "${IMAGELIB_LOAD_OPTION_FIXTURES}/manifest.tsv"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${IMAGELIB_LOAD_OPTION_FIXTURES}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${IMAGELIB_LOAD_OPTION_FIXTURES}"
  COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/data/make_load_option_fixtures.py"
          "${IMAGELIB_LOAD_OPTION_FIXTURES}" "${IMAGELIB_FIXTURE_CODECS}"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/data/make_load_option_fixtures.py"
          "${CMAKE_CURRENT_SOURCE_DIR}/data/fixture_tools.py"
  COMMENT "Writing the load option fixtures"
  VERBATIM)
add_custom_target(load_option_fixtures DEPENDS "${IMAGELIB_LOAD_OPTION_FIXTURES}/manifest.tsv")
add_executable(load_options_test unit/load_options_test.cpp)
target_link_libraries(load_options_test PRIVATE imagelib::imagelib GTest::gtest_main)
target_include_directories(load_options_test PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_compile_definitions(load_options_test PRIVATE
  IMAGELIB_LOAD_OPTION_FIXTURES="${IMAGELIB_LOAD_OPTION_FIXTURES}")
if(IMAGELIB_WITH_FAST_CODECS)
  target_compile_definitions(load_options_test PRIVATE IMAGELIB_TEST_FAST_CODECS=1)
endif()
add_dependencies(load_options_test load_option_fixtures)
imagelib_warnings(load_options_test)
gtest_discover_tests(load_options_test DISCOVERY_TIMEOUT 60)
