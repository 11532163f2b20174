# The console's waits and kernel objects: a guest program whose printed lines are compared with
# the output the console gives (cancelled waits, out-parameters, refused requests, what an ending
# thread leaves behind, bad guest pointers), booted by the built program as a game is.
skrq_add_guest_program(console_objects SOURCES fixtures/console_objects.c CFLAGS -mabi=eabi)
if(TARGET SkyreachNative AND NOT SKRQ_SANITIZE)
  skrq_add_test(console_objects_program_test
    SOURCES console_program_test.cpp ${PROJECT_SOURCE_DIR}/tests/app/child_process.cpp
    LIBS varnel_hle_kernel LABELS kernel)
  target_compile_definitions(console_objects_program_test PRIVATE
    SKRQ_PROGRAM="$<TARGET_FILE:SkyreachNative>" GUEST_PROGRAM_ELF="${console_objects_ELF}"
    GUEST_PROGRAM_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_objects.expected")
  add_dependencies(console_objects_program_test SkyreachNative console_objects)
endif()
