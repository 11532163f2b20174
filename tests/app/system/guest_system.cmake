# The owner of a run's state: two guest systems in turn, the accessors, the switches read when
# one starts.
skrq_add_test(guest_system_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/guest_system_test.cpp
  LIBS varnel_hle LABELS kernel)
if(TARGET guest_system_test)
  add_dependencies(guest_system_test kernel_boot)
  target_compile_definitions(guest_system_test PRIVATE KERNEL_BOOT_ELF="${kernel_boot_ELF}")
endif()
# Two guest systems in turn through the system installation: the second sees nothing of the
# first's kernel objects, files, clocks and locks, audio outputs, SAS cores, MPEG instances, ad
# hoc library, controller mode and font libraries; a guest program uses the font library in each.
skrq_add_guest_program(font_runs SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_state_fixtures/font_runs.c
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/fonts/fixtures/font_library.h CFLAGS -mabi=eabi)
# The guest's clock is not paced to real time, so that a run is never held up by its waits.
skrq_add_test(run_state_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_state_test.cpp
  LIBS varnel_hle LABELS kernel ENV SKRQ_NO_RENDER=1)
if(TARGET run_state_test)
  add_dependencies(run_state_test kernel_boot font_runs)
  target_compile_definitions(run_state_test PRIVATE KERNEL_BOOT_ELF="${kernel_boot_ELF}"
    FONT_RUNS_ELF="${font_runs_ELF}")
endif()
