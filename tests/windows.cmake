# The tests on Windows (the mingw-w64 builds, run under Wine when cross-built).
# Left out are the programs built on POSIX calls, whose Windows counterparts have
# tests of their own (unit/windows_files_test.cpp): the file writer's permission,
# owner and symlink cases (file_writer_test), the saves into full, read-only and
# foreign folders (png_save_test, tga_save_test), pipes and FIFOs as input
# (decode_dispatch_test), the screen's fork/pipe cases (graphics_screen_test), and
# files cut while mapped (input_bytes_test: Windows builds read files whole), and
# the savers checked against Pillow (save_image_test) and the animations and GIF
# frames, which share the savers' POSIX test support (animation_test, gif_reader_test).
if(NOT WIN32)
  function(imagelib_windows_test_setup)
  endfunction()
  return()
endif()

list(REMOVE_ITEM IMAGELIB_UNIT_TESTS
  decode_dispatch_test file_writer_test graphics_screen_test input_bytes_test png_save_test
  tga_save_test save_image_test animation_test gif_reader_test)
list(APPEND IMAGELIB_UNIT_TESTS windows_files_test)

# The programs with tests/support/heap_watch.h count the heap through wrappers
# of the C library's calls.
function(imagelib_windows_test_setup)
  foreach(name IN ITEMS bmp_reader_test decompression_bomb_test ico_reader_test lbm_reader_test
                        library_readers_test out_of_memory_test pcx_reader_test xcf_reader_test)
    if(TARGET ${name})
      target_link_options(${name} PRIVATE
        -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc -Wl,--wrap=free)
    endif()
  endforeach()
endfunction()
