# Decoder: the selection table row by row, and the disassembler against the cross toolchain's own.
skrq_add_test(decoder_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoder_test.cpp
  LIBS quorvex_runtime SANITIZE LABELS runtime)

# Guest programs the disassembler is checked on: the differential fixture (built by the
# interpreter fragment), the benchmark loop, and one that holds an unknown word on purpose.
skrq_add_guest_program(interp_bench_loop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/interp_fixtures/bench_loop.c NO_START
  LDFLAGS -Wl,--entry=bench_mix)
skrq_add_guest_program(interp_unknown_word
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/interp_fixtures/unknown_word.S NO_START UNCHECKED
  LDFLAGS -Wl,--entry=unknown_word)

skrq_add_test(decoder_disasm_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoder_disasm_test.cpp
  LIBS quorvex_runtime LABELS runtime)
if(TARGET decoder_disasm_test)
  target_compile_definitions(decoder_disasm_test PRIVATE
    QUORVEX_DISASM="$<TARGET_FILE:quorvex_disasm>"
    GUEST_OBJDUMP="${SKRQ_GUEST_OBJDUMP}"
    INTERP_DIFFERENTIAL_ELF="${CMAKE_CURRENT_BINARY_DIR}/interp_differential.elf"
    INTERP_BENCH_ELF="${interp_bench_loop_ELF}"
    INTERP_UNKNOWN_WORD_ELF="${interp_unknown_word_ELF}")
  add_dependencies(decoder_disasm_test quorvex_disasm interp_differential interp_bench_loop
    interp_unknown_word)
endif()
