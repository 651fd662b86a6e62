# The example programs run headless: the dummy video driver gives a screen
# without a window, and WaitKey reads standard input, which is empty.
# imagelib_example_tests(<prefix> <folder of the programs> <work folder>
# [<fixture the runs need> [<environment>...]]) adds the runs; tests/e2e/install.cmake
# uses it for the programs built against the installed package.
set(IMAGELIB_EXAMPLE_PICTURE "${PROJECT_SOURCE_DIR}/viewer/picture.png")

function(imagelib_example_tests prefix bin work)
  set(fixture "")
  set(environment "SDL_VIDEODRIVER=dummy")
  if(ARGC GREATER 3)
    set(fixture "${ARGV3}")
    list(SUBLIST ARGN 1 -1 more_environment)
    list(APPEND environment ${more_environment})
  endif()
  set(run "${PROJECT_SOURCE_DIR}/tests/e2e/run_example.sh")
  # A cross build's programs run under its emulator (Wine for Windows).
  set(exe "${CMAKE_EXECUTABLE_SUFFIX}")
  set(on ${CMAKE_CROSSCOMPILING_EMULATOR})
  set(canvas "${work}/${prefix}canvas.png")
  add_test(NAME ${prefix}load_draw_save
           COMMAND "${run}" "SavePNGFile initialized" --
                   ${on} "${bin}/load_draw_save${exe}" "${IMAGELIB_EXAMPLE_PICTURE}" "${canvas}")
  add_test(NAME ${prefix}load_draw_save_canvas
           COMMAND "${IMAGELIB_PYTHON}" "${PROJECT_SOURCE_DIR}/tests/support/check_canvas.py"
                   "${canvas}" "${IMAGELIB_EXAMPLE_PICTURE}")
  set_tests_properties(${prefix}load_draw_save PROPERTIES
                       FIXTURES_SETUP ${prefix}canvas)
  set_tests_properties(${prefix}load_draw_save_canvas PROPERTIES
                       FIXTURES_REQUIRED ${prefix}canvas)
  add_test(NAME ${prefix}base64_roundtrip
           COMMAND "${run}" "aW1hZ2UAf/8=" "round trip ok" -- ${on} "${bin}/base64_roundtrip${exe}")
  # The picture's corners are magenta: 5-6-5 0xF81F, the mask colour.
  add_test(NAME ${prefix}rgb565_picture
           COMMAND "${run}" "256 x 256, 2 bytes per pixel, pitch 512"
                   "first pixel 0xF81F: red 31/31, green 0/63, blue 31/31" --
                   ${on} "${bin}/rgb565_picture${exe}" "${IMAGELIB_EXAMPLE_PICTURE}")
  # The picture's size from its header, and the picture saved as BMP (any build
  # writes BMP); an animation's frames (the viewer's picture: one frame).
  add_test(NAME ${prefix}convert_picture
           COMMAND "${run}" "png, 256 x 256, 4 channels" "saved" --
                   ${on} "${bin}/convert_picture${exe}" "${IMAGELIB_EXAMPLE_PICTURE}"
                   "${work}/${prefix}converted.bmp")
  add_test(NAME ${prefix}animation_frames
           COMMAND "${run}" "1 frames of 256 x 256, 0 ms a loop, played for ever" --
                   ${on} "${bin}/animation_frames${exe}" "${IMAGELIB_EXAMPLE_PICTURE}")
  # The C program: the same drawing, through the C view of the headers.
  set(c_canvas "${work}/${prefix}c_canvas.tga")
  add_test(NAME ${prefix}c_program
           COMMAND "${run}" "256 x 256, 4 bytes per pixel, pitch 1024" "saved" --
                   ${on} "${bin}/c_program${exe}" "${IMAGELIB_EXAMPLE_PICTURE}" "${c_canvas}")
  add_test(NAME ${prefix}c_program_canvas
           COMMAND "${IMAGELIB_PYTHON}" "${PROJECT_SOURCE_DIR}/tests/support/check_canvas.py"
                   "${c_canvas}" "${IMAGELIB_EXAMPLE_PICTURE}")
  set_tests_properties(${prefix}c_program PROPERTIES FIXTURES_SETUP ${prefix}c_canvas)
  set_tests_properties(${prefix}c_program_canvas PROPERTIES
                       FIXTURES_REQUIRED ${prefix}c_canvas)
  set_tests_properties(${prefix}load_draw_save ${prefix}load_draw_save_canvas
                       ${prefix}base64_roundtrip ${prefix}rgb565_picture
                       ${prefix}convert_picture ${prefix}animation_frames
                       ${prefix}c_program ${prefix}c_program_canvas PROPERTIES
                       ENVIRONMENT "${environment}" LABELS examples
                       TIMEOUT 60)
  if(fixture)
    set_tests_properties(${prefix}load_draw_save ${prefix}base64_roundtrip
                         ${prefix}rgb565_picture ${prefix}convert_picture
                         ${prefix}animation_frames ${prefix}c_program PROPERTIES
                         FIXTURES_REQUIRED ${fixture})
    set_tests_properties(${prefix}load_draw_save_canvas PROPERTIES
                         FIXTURES_REQUIRED "${prefix}canvas;${fixture}")
    set_tests_properties(${prefix}c_program_canvas PROPERTIES
                         FIXTURES_REQUIRED "${prefix}c_canvas;${fixture}")
  endif()
endfunction()

if(TARGET load_draw_save)
  imagelib_example_tests(example_ "${PROJECT_BINARY_DIR}/examples"
                         "${CMAKE_CURRENT_BINARY_DIR}/work")
endif()
