/* The program-analysis fixture: ordinary C built with -fno-inline, so every function stays a
   function. It reaches its functions every way compiled code does: direct calls, recursion, a
   switch, pointers taken in code, a table of pointers in data, a callback passed as an argument,
   and an import called through its stub.

   The analysis finds entries by what points at them, so the build keeps the compiler from the
   three patterns it cannot see (analysis.cmake): a function reached only by a tail call, an
   address whose lui sits in a branch-likely delay slot and whose addiu sits at the branch
   target, and (below) a leaf reached only from data right after alignment padding. */
#include "module.h"

MODULE_INFO("analysis_fixture", 0x0000, 1, 0);

IMPORT(ThreadManForUser, sceKernelDelayThread, 0xCEADEB47);
int sceKernelDelayThread(unsigned int microseconds);

typedef int (*unary_fn)(int);

/* First in the file (the build keeps source order): the code of this file starts after the
   start code's padding. */
int fibonacci(int n) { return n < 2 ? n : fibonacci(n - 1) + fibonacci(n - 2); }

static int square(int x) { return x * x; }
static int halve(int x) { return x / 2; }
static int increment(int x) { return x + 1; }
static int negate(int x) { return -x; }

/* Reached only through this table in data. */
unary_fn table[] = {square, halve, increment, negate};

int apply_all(int x) {
    for (unsigned i = 0; i < sizeof table / sizeof table[0]; ++i) x = table[i](x);
    return x;
}

/* Leaf functions whose addresses are only taken in code. */
static int twice(int x) { return 2 * x; }
static int thrice(int x) { return 3 * x; }

unary_fn choose(int which) { return which ? twice : thrice; }

int fold(const int* values, int count, int (*step)(int, int), int start) {
    for (int i = 0; i < count; ++i) start = step(start, values[i]);
    return start;
}

static int add(int a, int b) { return a + b; }
static int maximum(int a, int b) { return a > b ? a : b; }

int classify(int c) {
    switch (c) {
    case 0: return 17;
    case 1: return fibonacci(c + 5);
    case 2: return c * 9;
    case 3: return apply_all(c);
    case 4: return c - 100;
    case 5: return c << 4;
    case 6: return 1234;
    default: return -1;
    }
}

/* Would end in a tail call. */
int forward(int x) { return classify(x + 1); }

static int checksum(const char* text) {
    int sum = 0;
    while (*text) sum = sum * 31 + *text++;
    return sum;
}

float scale(float value, float by) { return value * by + 0.5f; }

int main(int argc, char** argv) {
    static const int values[] = {4, 8, 15, 16, 23, 42};
    int total = apply_all(argc);
    total += choose(argc & 1)(argc);
    total += fold(values, 6, add, 0) + fold(values, 6, maximum, 0);
    total += forward(argc) + checksum(argv ? argv[0] : "none");
    total += (int)scale((float)total, 1.5f);
    sceKernelDelayThread((unsigned int)total);
    return total;
}
