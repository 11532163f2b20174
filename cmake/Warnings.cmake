# Project-wide compile options.
add_compile_options(
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall>
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wextra>
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wno-unused-parameter>
  # Guest FPU results must be bit-exact: never fuse a multiply and an add.
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffp-contract=off>
)

# CI builds with warnings as errors, so that a new warning fails the run instead of piling up.
option(SKRQ_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
if(SKRQ_WARNINGS_AS_ERRORS)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
endif()
