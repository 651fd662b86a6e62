# The viewer's tests: the embedded picture's unit test links the generated table,
# and the viewer runs end to end in a real window under Xvfb (and without any display).
if(NOT TARGET viewer_picture)
  # Testing needs the viewer, even when it is not built for its own sake.
  add_subdirectory("${PROJECT_SOURCE_DIR}/viewer" "${PROJECT_BINARY_DIR}/viewer")
endif()
imagelib_test(viewer_test SOURCES embedded_picture_test.cpp viewer_parts_test.cpp
              LINK viewer_picture viewer_parts)

set(viewer_e2e "${CMAKE_CURRENT_SOURCE_DIR}/e2e/viewer_e2e.py")
set(viewer_cases key_press close_button program_folder no_display)
set(viewer_environment "")
if(WIN32)
  # Under Wine the process's folder cannot be looked at from outside. Each run
  # restarts the Wine prefix's server, so no other test may run beside it.
  list(REMOVE_ITEM viewer_cases program_folder)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " launcher)
  set(viewer_environment "IMAGELIB_E2E_LAUNCHER=${launcher}"
                         "WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix")
endif()
# The Linux cross builds (AArch64, s390x under qemu-user) have no window backend.
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  set(viewer_cases "")
endif()
foreach(case IN LISTS viewer_cases)
  add_test(NAME viewer_e2e_${case}
           COMMAND "${IMAGELIB_PYTHON}" "${viewer_e2e}" ${case} "$<TARGET_FILE:viewer>"
                   "${PROJECT_SOURCE_DIR}/viewer/picture.png" "${CMAKE_CURRENT_BINARY_DIR}/work")
  # 77: a tool the case needs (Xvfb, xdotool, ImageMagick, python3-xlib) is missing.
  # The scripts' own limits (viewer_e2e.py) end a stuck case first.
  set_tests_properties(viewer_e2e_${case} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
                       LABELS viewer ENVIRONMENT "${viewer_environment}")
  if(WIN32)
    set_tests_properties(viewer_e2e_${case} PROPERTIES RUN_SERIAL ON)
  endif()
endforeach()

# The viewer with files and folders: pictures, scaling, keys, an animation, failures,
# no display.
# The pictures case leaves its screenshot in work/viewer_files_pictures/viewer.png
# (the README's docs/viewer.png).
# Not under Wine (its window tests run the Linux viewer's cases only) nor qemu.
set(viewer_files_e2e "${CMAKE_CURRENT_SOURCE_DIR}/e2e/viewer_files_e2e.py")
set(viewer_files_cases pictures scaled keys animation failing no_display window zoom upright)
if(WIN32 OR CMAKE_CROSSCOMPILING)
  set(viewer_files_cases "")
endif()
foreach(case IN LISTS viewer_files_cases)
  add_test(NAME viewer_files_e2e_${case}
           COMMAND "${IMAGELIB_PYTHON}" "${viewer_files_e2e}" ${case} "$<TARGET_FILE:viewer>"
                   "${CMAKE_CURRENT_BINARY_DIR}/work")
  # 77: Xvfb, xdotool or ImageMagick is missing.
  set_tests_properties(viewer_files_e2e_${case} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
                       LABELS viewer)
endforeach()
