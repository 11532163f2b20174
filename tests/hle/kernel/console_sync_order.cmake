# The order in which the console's semaphores, mutexes, lightweight mutexes and mailboxes serve
# their waiters, as they came or the most urgent first: one guest program for the family.
skrq_add_guest_program(console_sync_order SOURCES fixtures/console_sync_order.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_helpers.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_sync_order_program_test PROGRAM console_sync_order
  ELF ${console_sync_order_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_sync_order.expected LABELS kernel)
