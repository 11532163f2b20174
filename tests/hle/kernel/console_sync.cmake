# The console's semaphores, event flags, mailboxes and lightweight mutexes: a guest program whose
# printed lines are compared with the console's (status records, event-flag rules, lightweight
# mutex deletes and waiting counts, bad guest pointers), booted as a game is.
skrq_add_guest_program(console_sync SOURCES fixtures/console_sync.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_records.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_helpers.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_sync_program_test PROGRAM console_sync
  ELF ${console_sync_ELF} EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_sync.expected
  LABELS kernel)
