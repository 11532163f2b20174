# sceKernelCreateThread's argument checks and the record a new thread shows, as a guest program
# booted by the built program as a game is.
skrq_add_guest_program(console_thread_create SOURCES fixtures/console_thread_create.c
  CFLAGS -mabi=eabi DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h)
skrq_add_guest_program_test(console_thread_create_program_test PROGRAM console_thread_create
  ELF ${console_thread_create_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_thread_create.expected LABELS kernel)
