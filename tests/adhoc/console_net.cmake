# The network modules and HTTP on a console without a network, as a guest program sees them:
# booted by the built program as a game is, its lines matched with the output the console gives.
skrq_add_guest_program(console_net SOURCES fixtures/console_net.c
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/hle/kernel/fixtures/console_witness.h
  CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_net_program_test PROGRAM console_net ELF ${console_net_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_net.expected LABELS adhoc kernel)
