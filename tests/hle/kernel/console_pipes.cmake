# The console's message pipes: a guest program whose printed lines are compared with the
# console's (creation, argument checks, how bytes move, counts when waits end, waiters forced
# out, the status record, bad guest pointers), booted as a game is.
skrq_add_guest_program(console_pipes SOURCES fixtures/console_pipes.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_records.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_helpers.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_pipes_program_test PROGRAM console_pipes
  ELF ${console_pipes_ELF} EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_pipes.expected
  LABELS kernel)
