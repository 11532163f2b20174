# Program analysis: a C fixture built as a fixed executable and as a relocatable module, whose
# functions the linker's symbol list names, and a hand-written assembly fixture for the rules.
set(analysis_dir ${CMAKE_CURRENT_LIST_DIR})
# Without sibling calls and branch-likely delay slots: see the fixture's opening comment.
set(analysis_c_flags -fno-inline -fno-ipa-icf -fno-optimize-sibling-calls -mno-branch-likely
  -fno-toplevel-reorder)
skrq_add_guest_program(analysis_program SOURCES ${analysis_dir}/analysis_fixtures/program.c
  CFLAGS ${analysis_c_flags})
skrq_add_guest_module(analysis_module SOURCES ${analysis_dir}/analysis_fixtures/program.c
  CFLAGS ${analysis_c_flags})
skrq_add_guest_program(analysis_edges SOURCES ${analysis_dir}/analysis_fixtures/edges.S NO_START)

# The symbol lists the tests compare against.
set(analysis_listings)
foreach(elf IN ITEMS ${analysis_program_ELF} ${analysis_module_LINKED_ELF} ${analysis_edges_ELF})
  set(listing ${elf}.nm.txt)
  add_custom_command(OUTPUT ${listing}
    COMMAND sh -c "\"$0\" \"$1\" > \"$2\"" ${SKRQ_GUEST_NM} ${elf} ${listing}
    DEPENDS ${elf} VERBATIM)
  list(APPEND analysis_listings ${listing})
endforeach()
add_custom_target(analysis_listings ALL DEPENDS ${analysis_listings}
  analysis_program analysis_module analysis_edges)

skrq_add_test(analysis_test SANITIZE SOURCES ${analysis_dir}/analysis_test.cpp
  LIBS quorvex_runtime LABELS runtime)
if(TARGET analysis_test)
  add_dependencies(analysis_test analysis_listings)
  target_compile_definitions(analysis_test PRIVATE
    ANALYSIS_PROGRAM="${analysis_program_ELF}"
    ANALYSIS_MODULE="${analysis_module_PRX}"
    ANALYSIS_MODULE_LINKED="${analysis_module_LINKED_ELF}"
    ANALYSIS_EDGES="${analysis_edges_ELF}")
endif()
