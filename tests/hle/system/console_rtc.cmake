# The real-time clock's calendar calls as the console answers them: a guest program booted as
# the program boots a game, whose lines match the output written from the console's behaviour.
skrq_add_guest_program(console_rtc SOURCES fixtures/console_rtc.c
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/gpu/ge/fixtures/media_guest.h
  CFLAGS -mabi=eabi -I${PROJECT_SOURCE_DIR}/tests/gpu/ge/fixtures)
skrq_add_test(console_rtc_test SOURCES console_rtc_test.cpp LIBS varnel_hle LABELS system
  ENV SKRQ_NO_BUSY_CLOCK=1)
if(TARGET console_rtc_test)
  add_dependencies(console_rtc_test console_rtc)
  target_compile_definitions(console_rtc_test PRIVATE CONSOLE_RTC_ELF="${console_rtc_ELF}"
    CONSOLE_RTC_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_rtc.expected")
endif()
