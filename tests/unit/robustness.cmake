# The out-of-memory tests run every format fixture (tests/data/formats.cmake) through
# failing allocations.
if(TARGET out_of_memory_test AND TARGET format_fixtures)
  add_dependencies(out_of_memory_test format_fixtures)
  target_compile_definitions(out_of_memory_test PRIVATE
    IMAGELIB_FORMAT_FIXTURES="${IMAGELIB_FORMAT_FIXTURES}")
endif()
# The dispatcher's tests read one fixture of each family.
if(TARGET decode_dispatch_test AND TARGET format_fixtures)
  add_dependencies(decode_dispatch_test format_fixtures)
  target_compile_definitions(decode_dispatch_test PRIVATE
    IMAGELIB_FORMAT_FIXTURES="${IMAGELIB_FORMAT_FIXTURES}")
endif()
