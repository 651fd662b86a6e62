# Files the unit tests compare against, made at build time on the build machine
# (so that the tests themselves run no tool, under Wine and emulation too):
#   references/embedded_picture.rgba  the viewer's picture as Pillow decodes it
#   references/cmyk_gradient.jpg      a CMYK JPEG as ImageMagick writes it
#   animations/                       GIF, APNG and WebP animations by Pillow, each
#                                     with its frames as Pillow composites them
#   gif_corpus/                       GIF files built byte by byte, with their frames
#                                     as Pillow and gdk-pixbuf decode them
find_program(IMAGELIB_CONVERT NAMES convert REQUIRED)
set(IMAGELIB_TEST_REFERENCES "${CMAKE_CURRENT_BINARY_DIR}/references")
set(IMAGELIB_ANIMATION_FIXTURES "${CMAKE_CURRENT_BINARY_DIR}/animations")
file(MAKE_DIRECTORY "${IMAGELIB_TEST_REFERENCES}")
add_custom_command(
  OUTPUT "${IMAGELIB_TEST_REFERENCES}/embedded_picture.rgba"
  COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/data/write_rgba.py"
          "${PROJECT_SOURCE_DIR}/viewer/picture.png"
          "${IMAGELIB_TEST_REFERENCES}/embedded_picture.rgba"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/data/write_rgba.py" "${PROJECT_SOURCE_DIR}/viewer/picture.png"
  COMMENT "Decoding the viewer's picture with Pillow"
  VERBATIM)
add_custom_command(
  OUTPUT "${IMAGELIB_TEST_REFERENCES}/cmyk_gradient.jpg"
  COMMAND "${IMAGELIB_CONVERT}" -size 64x48 gradient:red-blue -colorspace CMYK -quality 95
          "${IMAGELIB_TEST_REFERENCES}/cmyk_gradient.jpg"
  COMMENT "Writing a CMYK JPEG with ImageMagick"
  VERBATIM)
add_custom_command(
  OUTPUT "${IMAGELIB_ANIMATION_FIXTURES}/manifest.done"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${IMAGELIB_ANIMATION_FIXTURES}"
  COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/data/make_animations.py"
          "${IMAGELIB_ANIMATION_FIXTURES}"
  COMMAND "${CMAKE_COMMAND}" -E touch "${IMAGELIB_ANIMATION_FIXTURES}/manifest.done"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/data/make_animations.py"
  COMMENT "Writing the animations with Pillow"
  VERBATIM)
set(IMAGELIB_GIF_CORPUS "${CMAKE_CURRENT_BINARY_DIR}/gif_corpus")
add_custom_command(
  OUTPUT "${IMAGELIB_GIF_CORPUS}/corpus.done"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${IMAGELIB_GIF_CORPUS}"
  COMMAND "${IMAGELIB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/data/make_gif_corpus.py"
          "${IMAGELIB_GIF_CORPUS}"
  COMMAND "${CMAKE_COMMAND}" -E touch "${IMAGELIB_GIF_CORPUS}/corpus.done"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/data/make_gif_corpus.py"
  COMMENT "Writing the GIF corpus"
  VERBATIM)
add_custom_target(test_references ALL DEPENDS
  "${IMAGELIB_TEST_REFERENCES}/embedded_picture.rgba"
  "${IMAGELIB_TEST_REFERENCES}/cmyk_gradient.jpg"
  "${IMAGELIB_ANIMATION_FIXTURES}/manifest.done"
  "${IMAGELIB_GIF_CORPUS}/corpus.done")
foreach(name IN ITEMS reading_test viewer_test)
  if(TARGET ${name})
    target_compile_definitions(${name} PRIVATE
      IMAGELIB_TEST_REFERENCES="${IMAGELIB_TEST_REFERENCES}"
      IMAGELIB_ANIMATION_FIXTURES="${IMAGELIB_ANIMATION_FIXTURES}"
      IMAGELIB_GIF_CORPUS="${IMAGELIB_GIF_CORPUS}")
  endif()
endforeach()
