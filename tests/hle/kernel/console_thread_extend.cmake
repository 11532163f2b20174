# sceKernelExtendThreadStack: refused sizes, and the thread and stack its function sees, as a
# guest program booted by the built program as a game is.
skrq_add_guest_program(console_thread_extend SOURCES fixtures/console_thread_extend.c
  CFLAGS -mabi=eabi DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h)
skrq_add_guest_program_test(console_thread_extend_program_test PROGRAM console_thread_extend
  ELF ${console_thread_extend_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_thread_extend.expected LABELS kernel)
