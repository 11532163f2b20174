# Dispatch loop, chained calls, import stubs and the host stack, with hand-written translated
# units (dispatch_support.h) and a guest program that calls its imports in a loop.
set(dispatch_dir ${CMAKE_CURRENT_LIST_DIR})

skrq_add_guest_program(dispatch_imports SOURCES ${dispatch_dir}/dispatch_fixtures/imports.c)

# Guest code and the errors it raises pass through these paths: they also run under the
# sanitizers (the deep-stack test does not: sanitizer frames are far larger than real ones).
skrq_add_test(dispatch_loop_test SOURCES ${dispatch_dir}/dispatch_loop_test.cpp
  LIBS quorvex_runtime LABELS runtime SANITIZE)
skrq_add_test(dispatch_chain_test SOURCES ${dispatch_dir}/dispatch_chain_test.cpp
  LIBS quorvex_runtime LABELS runtime SANITIZE)
# The same cases with chaining switched off must give the same results.
skrq_add_test(dispatch_no_chain_test SOURCES ${dispatch_dir}/dispatch_chain_test.cpp
  LIBS quorvex_runtime LABELS runtime ENV QUORVEX_NO_CHAIN=1)
skrq_add_test(dispatch_import_test SOURCES ${dispatch_dir}/dispatch_import_test.cpp
  LIBS quorvex_runtime LABELS runtime SANITIZE)
# Counted pcs are read once per process and route nested calls through the runtime for good.
skrq_add_test(dispatch_count_pc_test SOURCES ${dispatch_dir}/dispatch_count_pc_test.cpp
  LIBS quorvex_runtime LABELS runtime
  ENV QUORVEX_COUNT_PC=0x08810000,junk,0x10,1,2,3,4,5,6,7)
skrq_add_test(dispatch_stack_test SOURCES ${dispatch_dir}/dispatch_stack_test.cpp
  LIBS quorvex_runtime LABELS runtime ENV QUORVEX_CHAIN_DEPTH=4096)

if(TARGET dispatch_no_chain_test)
  target_compile_definitions(dispatch_no_chain_test PRIVATE DISPATCH_NO_CHAIN=1)
endif()
if(TARGET dispatch_import_test)
  target_compile_definitions(dispatch_import_test PRIVATE DISPATCH_IMPORTS_ELF="${dispatch_imports_ELF}")
  add_dependencies(dispatch_import_test dispatch_imports)
endif()
