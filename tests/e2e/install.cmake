# The installed package: `cmake --install` into a staging prefix; its exports and
# headers checked against cmake/public_calls.txt; then the examples (C++ and C)
# built outside the tree against it, with find_package (shared and static) and
# with pkg-config (shared and static), and run. Not in sanitizer builds, whose
# libraries need the sanitizer runtime in every program, nor in cross builds.
if(TARGET imagelib_shared AND IMAGELIB_INSTALL AND TARGET load_draw_save AND NOT WIN32
   AND NOT CMAKE_CROSSCOMPILING AND NOT IMAGELIB_SANITIZE AND NOT IMAGELIB_SANITIZE_THREADS AND NOT IMAGELIB_BUILD_FUZZ)
  set(install_check "${CMAKE_CURRENT_SOURCE_DIR}/e2e/install_check.sh")
  set(install_prefix "${CMAKE_CURRENT_BINARY_DIR}/install/stage")
  set(install_consumers "${CMAKE_CURRENT_BINARY_DIR}/install")
  set(consumer_env "CC=${CMAKE_C_COMPILER}" "CFLAGS=${CMAKE_C_FLAGS}"
                   "CXX=${CMAKE_CXX_COMPILER}" "CXXFLAGS=${CMAKE_CXX_FLAGS}")
  add_test(NAME install_stage
           COMMAND "${install_check}" stage "${PROJECT_BINARY_DIR}" "${install_prefix}")
  set_tests_properties(install_stage PROPERTIES FIXTURES_SETUP imagelib_staged)

  # The shared library exports, and the headers declare, exactly the public calls;
  # the headers are C99 and C++11 on, with the same names and values.
  foreach(check IN ITEMS exports headers)
    add_test(NAME install_${check}
             COMMAND "${install_check}" ${check} "${install_prefix}" "${IMAGELIB_PUBLIC_CALLS}")
    set_tests_properties(install_${check} PROPERTIES ENVIRONMENT "${consumer_env}"
                         FIXTURES_REQUIRED imagelib_staged LABELS install)
  endforeach()

  foreach(variant IN ITEMS cmake_shared cmake_static pkgconfig_shared pkgconfig_static)
    set(out "${install_consumers}/${variant}")
    if(variant STREQUAL "cmake_shared")
      set(build_args cmake imagelib::imagelib "${CMAKE_TOOLCHAIN_FILE}")
    elseif(variant STREQUAL "cmake_static")
      set(build_args cmake imagelib::imagelib_static "${CMAKE_TOOLCHAIN_FILE}")
    elseif(variant STREQUAL "pkgconfig_shared")
      set(build_args pkg-config shared)
    else()
      set(build_args pkg-config static)
    endif()
    list(POP_FRONT build_args mode)
    add_test(NAME install_build_${variant}
             COMMAND "${install_check}" ${mode} "${install_prefix}"
                     "${PROJECT_SOURCE_DIR}/examples" "${out}" ${build_args})
    set_tests_properties(install_build_${variant} PROPERTIES ENVIRONMENT "${consumer_env}"
                         FIXTURES_REQUIRED imagelib_staged FIXTURES_SETUP consumer_${variant}
                         TIMEOUT 240 LABELS install)
    # The CMake builds carry an RPATH to the prefix; the pkg-config ones, like
    # a user's, find the shared library through LD_LIBRARY_PATH.
    imagelib_example_tests(installed_${variant}_ "${out}" "${install_consumers}"
                           consumer_${variant} "LD_LIBRARY_PATH=${install_prefix}/lib")
  endforeach()
endif()
