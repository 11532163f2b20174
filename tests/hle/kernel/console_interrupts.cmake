# The console's sub-interrupt handler registration: a guest program whose printed lines are compared with
# the console's answers by interrupt and sub-interrupt number and for a slot registered again, booted as a game is.
skrq_add_guest_program(console_interrupts SOURCES fixtures/console_interrupts.c CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_interrupts_program_test PROGRAM console_interrupts
  ELF ${console_interrupts_ELF} EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_interrupts.expected
  LABELS kernel)
