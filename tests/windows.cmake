# The tests on Windows (the mingw-w64 builds, run under Wine when cross-built).
# Left out are the files built on POSIX calls, whose Windows counterparts have
# tests of their own (unit/windows_files_test.cpp): the file writer's permission,
# owner and symlink cases (file_writer_test), the saves into full, read-only and
# foreign folders (png_save_test, tga_save_test), pipes and FIFOs as input
# (decode_dispatch_test), the screen's fork/pipe cases (graphics_screen_test), and
# files cut while mapped (input_bytes_test: Windows builds read files whole).
if(NOT WIN32)
  return()
endif()

list(REMOVE_ITEM core_tests file_writer_test graphics_screen_test)
list(REMOVE_ITEM reading_tests decode_dispatch_test input_bytes_test)
list(REMOVE_ITEM saving_tests png_save_test tga_save_test)
list(APPEND core_tests windows_files_test)
