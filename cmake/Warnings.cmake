# Every target of the project compiles warning-free with these flags.
add_library(dactyl_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(dactyl_warnings INTERFACE -Wall -Wextra)
  if(DACTYL_WERROR)
    target_compile_options(dactyl_warnings INTERFACE -Werror)
  endif()
endif()
