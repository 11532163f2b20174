# A guest scheduling program booted as the program boots a game, on the full thread manager.
# More than four arguments: the console's EABI puts them in t0-t3.
skrq_add_guest_program(kernel_scheduling SOURCES fixtures/scheduling.c CFLAGS -mabi=eabi)
skrq_add_test(scheduling_program_test SOURCES scheduling_program_test.cpp
  LIBS varnel_hle LABELS kernel ENV SKRQ_NO_BUSY_CLOCK=1)
if(TARGET scheduling_program_test)
  add_dependencies(scheduling_program_test kernel_scheduling)
  target_compile_definitions(scheduling_program_test PRIVATE
    KERNEL_SCHEDULING_ELF="${kernel_scheduling_ELF}")
endif()
