# The console's message-pipe lines: receivers and senders by priority or in arrival order,
# receivers that run inside the send that serves them, and the try forms' count.
skrq_add_guest_program(console_pipe_queues SOURCES fixtures/console_pipe_queues.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_helpers.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_pipe_queues_program_test PROGRAM console_pipe_queues
  ELF ${console_pipe_queues_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_pipe_queues.expected LABELS kernel)
