# The create calls of the console's pools and pipes: a guest program that runs every create call
# through one table of names, partitions, attributes, sizes and option records, and compares
# its printed answers with the console's, booted as a game is.
skrq_add_guest_program(console_pool_create SOURCES fixtures/console_pool_create.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_records.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_pool_create_program_test PROGRAM console_pool_create
  ELF ${console_pool_create_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_pool_create.expected LABELS kernel)
