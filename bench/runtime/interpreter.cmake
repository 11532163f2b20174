# Interpreter throughput on CPU-bound guest C (a tight loop and a larger mixed workload), against
# the same C compiled for the host.
skrq_add_guest_program(interp_bench_guest
  SOURCES ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_loop.c NO_START
  LDFLAGS -Wl,--entry=bench_mix)
quorvex_check_guest_decodes(interp_bench_guest ${interp_bench_guest_ELF})
skrq_add_guest_program(interp_bench_mixed_guest
  SOURCES ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_mixed.c NO_START
  LDFLAGS -Wl,--entry=bench_mixed)
quorvex_check_guest_decodes(interp_bench_mixed_guest ${interp_bench_mixed_guest_ELF})

skrq_add_benchmark(interpreter_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/interpreter_bench.cpp
          ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_loop.c
          ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_mixed.c
  LIBS quorvex_runtime)
target_compile_definitions(interpreter_bench PRIVATE INTERP_BENCH_ELF="${interp_bench_guest_ELF}"
  INTERP_BENCH_MIXED_ELF="${interp_bench_mixed_guest_ELF}")
add_dependencies(interpreter_bench interp_bench_guest interp_bench_mixed_guest)
