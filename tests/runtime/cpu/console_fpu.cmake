# The FPU's control word as the console keeps it: what ctc1 keeps, what the other control
# registers read, and the cause and flag bits the arithmetic sets, printed by a guest program
# booted as a game is.
skrq_add_guest_program(console_fpu SOURCES ${CMAKE_CURRENT_LIST_DIR}/fixtures/console_fpu.c
  CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_fpu_program_test PROGRAM console_fpu
  ELF ${console_fpu_ELF} EXPECTED ${CMAKE_CURRENT_LIST_DIR}/fixtures/console_fpu.expected
  LABELS runtime)
