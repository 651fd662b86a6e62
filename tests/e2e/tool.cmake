# The imagelib command, installed into a prefix of its own and run from there.
# Not in the Windows builds: the test runs the tool from Python, on the build machine.
if(TARGET imagelib_tool AND IMAGELIB_INSTALL AND NOT IMAGELIB_BUILD_FUZZ AND NOT WIN32)
  set(tool_prefix "${CMAKE_CURRENT_BINARY_DIR}/tool/stage")
  add_test(NAME tool_install
           COMMAND "${CMAKE_COMMAND}" --install "${PROJECT_BINARY_DIR}" --prefix "${tool_prefix}")
  set_tests_properties(tool_install PROPERTIES FIXTURES_SETUP imagelib_tool_installed)
  # The codec libraries of this build, for the cases that need one.
  set(tool_codecs ${IMAGELIB_ENABLED_CODECS})
  if(IMAGELIB_WITH_FAST_CODECS)
    list(APPEND tool_codecs FAST)
  endif()
  string(REPLACE ";" "," tool_codecs "${tool_codecs}")
  add_test(NAME tool_e2e
           COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/e2e/tool_e2e.py"
                   "${tool_prefix}/bin/imagelib" "${CMAKE_CURRENT_BINARY_DIR}/tool/scratch"
                   "${tool_codecs}")
  # A cross-built tool runs under the emulator (qemu-user).
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " launcher)
  set_tests_properties(tool_e2e PROPERTIES FIXTURES_REQUIRED imagelib_tool_installed TIMEOUT 300
                       ENVIRONMENT "IMAGELIB_E2E_LAUNCHER=${launcher}")
endif()
