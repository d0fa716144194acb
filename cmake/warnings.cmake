function(vantle_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    # GCC 12 reports std::variant and std::function members as maybe-uninitialized where they are not
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>
    # and, at -O3, std::string concatenations as overlapping copies
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()
