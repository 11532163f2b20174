/* The -O0 host copy of bench_script.c, under names of its own. */
#define BENCH_NAME(name) name##_o0
#include "tests/runtime/cpu/interp_fixtures/bench_script.c"
