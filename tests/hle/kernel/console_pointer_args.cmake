# The pointer arguments of the console's pool and memory calls: a guest program that passes every
# pointer of those calls each kind of bad pointer and a good one, and compares the answers with
# the console's, booted as a game is.
skrq_add_guest_program(console_pointer_args SOURCES fixtures/console_pointer_args.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_pointer_args_program_test PROGRAM console_pointer_args
  ELF ${console_pointer_args_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_pointer_args.expected LABELS kernel)
