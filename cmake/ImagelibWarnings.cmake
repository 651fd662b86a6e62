# Warnings every target of the project compiles with (-Wundef: the formats'
# macros are always defined, 0 or 1, so a misspelt one is a warning).
function(imagelib_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wundef)
endfunction()
