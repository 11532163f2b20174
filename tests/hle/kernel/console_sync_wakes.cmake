# Every call that ends another thread's wait, on every kind of object, with a waiter more
# urgent, as urgent and less urgent than the caller: who runs before the call returns, and what
# the waiter keeps when the object is deleted right afterwards.
skrq_add_guest_program(console_sync_wakes SOURCES fixtures/console_sync_wakes.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_helpers.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_sync_wakes_program_test PROGRAM console_sync_wakes
  ELF ${console_sync_wakes_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_sync_wakes.expected LABELS kernel)
