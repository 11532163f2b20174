# The console's partition memory, the data cache's ranges and the libc time: a guest program whose printed lines
# are compared with the console's answers to their arguments, booted as a game is.
skrq_add_guest_program(console_memory SOURCES fixtures/console_memory.c CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_memory_program_test PROGRAM console_memory
  ELF ${console_memory_ELF} EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_memory.expected
  LABELS kernel)
