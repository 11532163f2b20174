# Dispatch loop, chained calls and import calls against plain host baselines, and the
# top-level dispatch rate of interpreted guest loops.
skrq_add_guest_program(dispatch_bench_imports
  SOURCES ${PROJECT_SOURCE_DIR}/tests/runtime/dispatch/dispatch_fixtures/imports.c)
skrq_add_guest_program(dispatch_bench_mix
  SOURCES ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_loop.c NO_START
  LDFLAGS -Wl,--entry=bench_mix)

skrq_add_benchmark(dispatch_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/dispatch_bench.cpp
  LIBS quorvex_runtime)
target_compile_definitions(dispatch_bench PRIVATE
  DISPATCH_BENCH_IMPORTS_ELF="${dispatch_bench_imports_ELF}"
  DISPATCH_BENCH_MIX_ELF="${dispatch_bench_mix_ELF}")
add_dependencies(dispatch_bench dispatch_bench_imports dispatch_bench_mix)
