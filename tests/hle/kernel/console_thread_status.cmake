# The thread status record's size rule and exit-status word, and the stack queries, as a guest
# program booted by the built program as a game is.
skrq_add_guest_program(console_thread_status SOURCES fixtures/console_thread_status.c
  CFLAGS -mabi=eabi DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h)
skrq_add_guest_program_test(console_thread_status_program_test PROGRAM console_thread_status
  ELF ${console_thread_status_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_thread_status.expected LABELS kernel)
