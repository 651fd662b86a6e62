# The code in README.md and docs/usage.md is the example programs, verbatim.
add_test(NAME docs_show_the_examples
         COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_snippets.py"
                 "${PROJECT_SOURCE_DIR}" README.md docs/usage.md)
# The README's format tables hold the rows of cmake/formats.cmake.
add_test(NAME docs_list_every_format
         COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_format_tables.py"
                 "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_BINARY_DIR}/formats.tsv")

# The facts the documentation states: the example count, the static library's
# pkg-config modules (those of the default build: the window and the fast codecs)
# and the status texts of the added calls.
set(docs_modules "")
if(IMAGELIB_WITH_FAST_CODECS AND IMAGELIB_WITH_SDL)
  set(docs_modules sdl2 ${IMAGELIB_PC_CODECS})
endif()
add_test(NAME docs_match_the_code
         COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_docs_facts.py"
                 "${PROJECT_SOURCE_DIR}" ${docs_modules})
