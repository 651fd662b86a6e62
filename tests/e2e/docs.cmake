# The code in README.md and docs/usage.md is the example programs, verbatim.
add_test(NAME docs_show_the_examples
         COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_snippets.py"
                 "${PROJECT_SOURCE_DIR}" README.md docs/usage.md)
# The README's format tables hold the rows of cmake/formats.cmake.
add_test(NAME docs_list_every_format
         COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_format_tables.py"
                 "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_BINARY_DIR}/formats.tsv")
