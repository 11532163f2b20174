# The vector unit's numbers as the console gives them: a guest program booted as the program
# boots a game, run by the interpreter, whose lines match the output written from the console's
# behaviour.
skrq_add_guest_program(console_vfpu SOURCES ${CMAKE_CURRENT_LIST_DIR}/fixtures/console_vfpu.c
  CFLAGS -mabi=eabi)
skrq_add_test(console_vfpu_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_vfpu_test.cpp
  LIBS varnel_hle LABELS runtime ENV SKRQ_NO_BUSY_CLOCK=1 SDL_AUDIODRIVER=dummy)
if(TARGET console_vfpu_test)
  add_dependencies(console_vfpu_test console_vfpu)
  target_compile_definitions(console_vfpu_test PRIVATE CONSOLE_VFPU_ELF="${console_vfpu_ELF}"
    CONSOLE_VFPU_EXPECTED="${CMAKE_CURRENT_LIST_DIR}/fixtures/console_vfpu.expected")
endif()
