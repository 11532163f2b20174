# Guest memory fast view and function lookup, each against a baseline in the same run.
skrq_add_benchmark(core_memory_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_memory_bench.cpp
  LIBS quorvex_runtime)
