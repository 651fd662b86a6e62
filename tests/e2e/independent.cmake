# The files the savers' tests keep (support/independent_check.h), decoded by Pillow,
# the formats' own decoders and pngcheck on the build machine once those tests
# have run: the folder is cleared first, then the tests fill it, then this checks.
set(independent_folder "${CMAKE_CURRENT_BINARY_DIR}/work/independent")
add_test(NAME independent_clear COMMAND "${CMAKE_COMMAND}" -E rm -rf "${independent_folder}")
set_tests_properties(independent_clear PROPERTIES FIXTURES_SETUP independent_cleared)
set(independent_programs "")
foreach(name IN LISTS IMAGELIB_INDEPENDENTLY_CHECKED)
  if(TARGET ${name})
    list(APPEND independent_programs ${name})
  endif()
endforeach()
# Also for the Windows builds: their files, written under Wine, are checked here.
if(independent_programs)
  add_test(NAME independent_check
           COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/e2e/independent_check.py"
                   "${independent_folder}")
  set_tests_properties(independent_check PROPERTIES FIXTURES_REQUIRED independent_kept
                       TIMEOUT 300)
endif()
