# The console's waits and kernel objects: a guest program whose printed lines are compared with
# the output the console gives (cancelled waits, out-parameters, refused requests, what an ending
# thread leaves behind, bad guest pointers), booted by the built program as a game is.
skrq_add_guest_program(console_objects SOURCES fixtures/console_objects.c CFLAGS -mabi=eabi
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_helpers.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h)
skrq_add_guest_program_test(console_objects_program_test PROGRAM console_objects
  ELF ${console_objects_ELF} EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_objects.expected
  LABELS kernel)
