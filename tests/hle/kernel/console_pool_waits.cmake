# How the console's pools serve their waiting threads: a guest program whose printed lines are
# compared with the console's (frees that serve waiters inside the call, of higher and of lower
# priority, newcomers at the head of ordered lines, the non-waiting allocation beside waiters),
# booted as a game is.
skrq_add_guest_program(console_pool_waits SOURCES fixtures/console_pool_waits.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_helpers.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_pool_waits_program_test PROGRAM console_pool_waits
  ELF ${console_pool_waits_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_pool_waits.expected LABELS kernel)
