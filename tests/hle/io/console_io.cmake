# The console's file services as a guest program sees them: booted from a disc image that holds
# it beside a data file, with a memory stick, its lines matched with the output the console gives.
skrq_add_guest_program(console_io SOURCES fixtures/console_io.c
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/hle/kernel/fixtures/console_witness.h
  CFLAGS -mabi=eabi)
skrq_add_test(console_io_test SOURCES console_io_test.cpp LIBS varnel_hle LABELS io kernel)
if(TARGET console_io_test)
  add_dependencies(console_io_test console_io)
  target_compile_definitions(console_io_test PRIVATE CONSOLE_IO_ELF="${console_io_ELF}"
    CONSOLE_IO_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_io.expected")
endif()

# Run from a folder without a disc image that holds only the program: in the test's own run of
# the system and in the built program with --play.
skrq_add_guest_program(console_folder SOURCES fixtures/console_folder.c CFLAGS -mabi=eabi)
skrq_add_guest_program_test(console_folder_program_test PROGRAM console_folder
  ELF ${console_folder_ELF} EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_folder.expected
  LABELS io)
if(TARGET console_io_test)
  add_dependencies(console_io_test console_folder)
  target_compile_definitions(console_io_test PRIVATE CONSOLE_FOLDER_ELF="${console_folder_ELF}"
    CONSOLE_FOLDER_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_folder.expected")
endif()

# Every call that takes a path on the memory stick, through the same cases.
skrq_add_guest_program(console_io_paths SOURCES fixtures/console_io_paths.c
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/hle/kernel/fixtures/console_witness.h
  CFLAGS -mabi=eabi)
if(TARGET console_io_test)
  add_dependencies(console_io_test console_io_paths)
  target_compile_definitions(console_io_test PRIVATE CONSOLE_IO_PATHS_ELF="${console_io_paths_ELF}"
    CONSOLE_IO_PATHS_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_io_paths.expected")
endif()

# Every call that reads a guest string, given one outside memory and one that runs out of it.
skrq_add_guest_program(console_io_pointers SOURCES fixtures/console_io_pointers.c CFLAGS -mabi=eabi)
if(TARGET console_io_test)
  add_dependencies(console_io_test console_io_pointers)
  target_compile_definitions(console_io_test PRIVATE
    CONSOLE_IO_POINTERS_ELF="${console_io_pointers_ELF}"
    CONSOLE_IO_POINTERS_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_io_pointers.expected")
endif()
