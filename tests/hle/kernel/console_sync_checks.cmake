# The console's argument checks on semaphores, event flags and mutexes, family by family: every
# event-flag wait and poll through one table of check orders, the semaphore poll's count, the
# event-flag create's arguments, and the lightweight mutex calls on work areas that name none.
skrq_add_guest_program(console_sync_checks SOURCES fixtures/console_sync_checks.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_helpers.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_sync_checks_program_test PROGRAM console_sync_checks
  ELF ${console_sync_checks_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_sync_checks.expected LABELS kernel)
