/* The interpreter benchmark's workloads are linked into the host benchmark at two optimisation
   levels: BENCH_NAME gives each level's copy of an entry point a name of its own. */
#ifndef BENCH_NAME
#define BENCH_NAME(name) name
#endif
