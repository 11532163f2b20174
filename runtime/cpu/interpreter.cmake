# quorvex_check_guest_decodes(<guest program target> <elf>)
# Fails the guest program's build when its code holds a word the decoder does not know, so a
# fixture can never quietly test an instruction the interpreter would refuse.
function(quorvex_check_guest_decodes target elf)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:quorvex_disasm> --check ${elf}
    COMMENT "Checking that every word of ${target} decodes"
    VERBATIM)
  add_dependencies(${target} quorvex_disasm)
endfunction()

# The interpreter's switch over instruction kinds has no default: a kind added to the
# instruction table without a case there fails the build.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/interpreter.cpp APPEND PROPERTY COMPILE_OPTIONS
  -Werror=switch $<$<CXX_COMPILER_ID:GNU>:-fno-crossjumping>)
