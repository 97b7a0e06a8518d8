function(zoderavi_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor)
  # clang has no local-only form of -Wshadow.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
  if(ZODERAVI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
