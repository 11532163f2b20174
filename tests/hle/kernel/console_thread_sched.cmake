# Scheduling among threads alone: no time slicing within a priority, and a termination that
# readies its target's end waiters without switching to them, as a guest program booted by the
# built program as a game is.
skrq_add_guest_program(console_thread_sched SOURCES fixtures/console_thread_sched.c
  CFLAGS -mabi=eabi DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h)
skrq_add_guest_program_test(console_thread_sched_program_test PROGRAM console_thread_sched
  ELF ${console_thread_sched_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_thread_sched.expected LABELS kernel)
