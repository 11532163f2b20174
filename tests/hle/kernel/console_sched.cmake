# The console's scheduling as guest programs see it: per area a program whose witness thread shows
# whether a call gave up the CPU, booted as the program boots a game; its lines match a golden
# file. console_threads and console_time print what the thread calls answer and how time and
# time-outs pass.
skrq_add_guest_program(console_sched_kernel SOURCES fixtures/console_sched_kernel.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_witness.h
  CFLAGS -mabi=eabi)
skrq_add_guest_program(console_sched_services SOURCES fixtures/console_sched_services.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_witness.h
  CFLAGS -mabi=eabi)
skrq_add_guest_program(console_threads SOURCES fixtures/console_threads.c CFLAGS -mabi=eabi)
skrq_add_guest_program(console_time SOURCES fixtures/console_time.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_witness.h
  CFLAGS -mabi=eabi)
skrq_add_test(console_sched_test SOURCES console_sched_test.cpp LIBS varnel_hle LABELS kernel
  ENV SKRQ_NO_BUSY_CLOCK=1)
if(TARGET console_sched_test)
  # The movie player's cases play the movie that the movie tests make.
  add_dependencies(console_sched_test console_sched_kernel console_sched_services console_threads
    console_time movie_fixtures)
  target_compile_definitions(console_sched_test PRIVATE
    CONSOLE_SCHED_KERNEL_ELF="${console_sched_kernel_ELF}"
    CONSOLE_SCHED_KERNEL_GOLDEN="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_sched_kernel.golden"
    CONSOLE_SCHED_SERVICES_ELF="${console_sched_services_ELF}"
    CONSOLE_SCHED_SERVICES_GOLDEN="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_sched_services.golden"
    CONSOLE_THREADS_ELF="${console_threads_ELF}"
    CONSOLE_THREADS_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_threads.expected"
    CONSOLE_TIME_ELF="${console_time_ELF}"
    CONSOLE_TIME_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_time.expected"
    CONSOLE_SCHED_MOVIE="${PROJECT_BINARY_DIR}/tests/movie/fixtures/movie.psmf")
endif()
