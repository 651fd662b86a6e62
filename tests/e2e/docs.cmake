# The code in README.md and docs/usage.md is the example programs, verbatim.
add_test(NAME docs_show_the_examples
         COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_snippets.py"
                 "${PROJECT_SOURCE_DIR}" README.md docs/usage.md)
