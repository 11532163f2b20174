# The console's fixed-size and variable-size pools: a guest program whose printed lines are
# compared with the console's (frees, sizes, placement, the bookkeeping in guest memory, the order
# of pools from the top, strict waiting order, forced-out waiters, status records, bad guest
# pointers), booted as a game is.
skrq_add_guest_program(console_pools SOURCES fixtures/console_pools.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_records.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_helpers.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_pools_program_test PROGRAM console_pools
  ELF ${console_pools_ELF} EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_pools.expected
  LABELS kernel)
