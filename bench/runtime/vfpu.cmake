# Vector unit: the common operations (vdot.q, vmmul.q with identity prefixes) through the
# run-time form, the compile-time form and the interpreter's step, against plain host loops.
skrq_add_benchmark(vfpu_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/vfpu_bench.cpp LIBS quorvex_runtime)
