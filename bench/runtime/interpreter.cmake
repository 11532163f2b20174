# Interpreter throughput on CPU-bound guest C (a tight loop, a larger mixed workload and three
# workloads of game code's shapes), against the same C compiled for the host.
skrq_add_guest_program(interp_bench_guest
  SOURCES ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_loop.c NO_START
  LDFLAGS -Wl,--entry=bench_mix)
skrq_add_guest_program(interp_bench_mixed_guest
  SOURCES ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_mixed.c NO_START
  LDFLAGS -Wl,--entry=bench_mixed)

# Workloads written from the shapes of game code, each built at -O2 and at -O0 (where every
# value goes through the stack), for the guest and for the host.
set(interp_bench_games physics parser vecmath script actors)
set(interp_bench_game_elfs)
foreach(workload IN LISTS interp_bench_games)
  foreach(level O2 O0)
    skrq_add_guest_program(interp_bench_${workload}_${level}_guest
      SOURCES ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_${workload}.c NO_START
      CFLAGS -${level} LDFLAGS -Wl,--entry=bench_${workload})
    string(TOUPPER "${workload}_${level}" key)
    list(APPEND interp_bench_game_elfs
      INTERP_BENCH_${key}_ELF="${interp_bench_${workload}_${level}_guest_ELF}")
  endforeach()
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/bench_${workload}_o0.c
    PROPERTIES COMPILE_OPTIONS -O0)
endforeach()

skrq_add_benchmark(interpreter_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/interpreter_bench.cpp
          ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_loop.c
          ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_mixed.c
          ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_physics.c
          ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_parser.c
          ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_vecmath.c
          ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_script.c
          ${PROJECT_SOURCE_DIR}/tests/runtime/cpu/interp_fixtures/bench_actors.c
          ${CMAKE_CURRENT_LIST_DIR}/bench_physics_o0.c
          ${CMAKE_CURRENT_LIST_DIR}/bench_parser_o0.c
          ${CMAKE_CURRENT_LIST_DIR}/bench_vecmath_o0.c
          ${CMAKE_CURRENT_LIST_DIR}/bench_script_o0.c
          ${CMAKE_CURRENT_LIST_DIR}/bench_actors_o0.c
  LIBS quorvex_runtime)
target_compile_definitions(interpreter_bench PRIVATE INTERP_BENCH_ELF="${interp_bench_guest_ELF}"
  INTERP_BENCH_MIXED_ELF="${interp_bench_mixed_guest_ELF}" ${interp_bench_game_elfs})
add_dependencies(interpreter_bench interp_bench_guest interp_bench_mixed_guest)
foreach(workload IN LISTS interp_bench_games)
  add_dependencies(interpreter_bench interp_bench_${workload}_O2_guest
    interp_bench_${workload}_O0_guest)
endforeach()
