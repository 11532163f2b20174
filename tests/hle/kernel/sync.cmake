# Synchronisation objects, pools and pipes: the plain pool and pipe state, and a guest program
# that uses every kind of object, booted by the program itself.
skrq_add_test(kernel_pools_pipes_test SOURCES kernel_pools_pipes_test.cpp
  LIBS varnel_hle_kernel LABELS kernel SANITIZE)
# The services through their bound imports, in-process on a guest system.
skrq_add_test(threadman_sync_test SOURCES threadman_sync_test.cpp
  LIBS varnel_hle LABELS kernel)
skrq_add_guest_program(kernel_sync SOURCES fixtures/sync.c CFLAGS -mabi=eabi
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kernel_calls.h)
skrq_add_guest_program_test(kernel_sync_program_test PROGRAM kernel_sync ELF ${kernel_sync_ELF}
  EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sync.golden LABELS kernel)
