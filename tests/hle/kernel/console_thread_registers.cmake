# The registers a new thread starts with and those a kernel call leaves, read by assembly probes
# in a guest program booted by the built program as a game is.
skrq_add_guest_program(console_thread_registers
  SOURCES fixtures/console_thread_registers.c fixtures/console_thread_registers_probe.S
  CFLAGS -mabi=eabi DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h)
skrq_add_guest_program_test(console_thread_registers_program_test
  PROGRAM console_thread_registers ELF ${console_thread_registers_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_thread_registers.expected LABELS kernel)
