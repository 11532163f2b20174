# The calls that act on another thread, over one table of ids they cannot act on, and resumption
# and termination of suspended threads, as a guest program booted by the built program.
skrq_add_guest_program(console_thread_targets SOURCES fixtures/console_thread_targets.c
  CFLAGS -mabi=eabi DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h)
skrq_add_guest_program_test(console_thread_targets_program_test PROGRAM console_thread_targets
  ELF ${console_thread_targets_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_thread_targets.expected LABELS kernel)
