# Project-wide compile options.
add_compile_options(
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall>
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wextra>
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wno-unused-parameter>
  # Guest FPU results must be bit-exact: never fuse a multiply and an add.
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffp-contract=off>
)
