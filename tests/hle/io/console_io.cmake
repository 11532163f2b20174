# The console's file services as guest programs see them, their lines matched with the output the
# console gives (console_io_test.cpp):
# - console_io: booted from a disc image that holds it beside a data file, with a memory stick;
# - console_folder: run from a folder without a disc image that holds only the program, in the
#   test's own run of the system and in the built program with --play;
# - console_io_paths: every call that takes a path on the memory stick, through the same cases;
# - console_io_pointers: every call that reads a guest string, given one outside memory and one
#   that runs out of it.
set(console_io_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
set(console_witness ${PROJECT_SOURCE_DIR}/tests/hle/kernel/fixtures/console_witness.h)
skrq_add_test(console_io_test SOURCES console_io_test.cpp LIBS varnel_hle LABELS io kernel)
foreach(program console_io console_folder console_io_paths console_io_pointers)
  skrq_add_guest_program(${program} SOURCES fixtures/${program}.c
    DEPENDS ${console_io_fixtures}/console_io_calls.h ${console_witness} CFLAGS -mabi=eabi)
  if(TARGET console_io_test)
    string(TOUPPER ${program} macro)
    add_dependencies(console_io_test ${program})
    target_compile_definitions(console_io_test PRIVATE ${macro}_ELF="${${program}_ELF}"
      ${macro}_EXPECTED="${console_io_fixtures}/${program}.expected")
  endif()
endforeach()
skrq_add_guest_program_test(console_folder_program_test PROGRAM console_folder
  ELF ${console_folder_ELF} EXPECTED ${console_io_fixtures}/console_folder.expected LABELS io)
