/* A guest program that calls two system functions in a loop: the import-stub tests run it
   under the interpreter with the stubs bound to host functions, and the dispatch benchmark
   uses it as a realistic interpreted loop (arithmetic, a table, a call out per iteration). */
#include "module.h"

MODULE_INFO("dispatch_imports", 0x0000, 1, 0);

IMPORT(DispatchHost, host_add, 0x0A0B0C0D);
IMPORT(DispatchHost, host_tick, 0x1A2B3C4D);

int host_add(int a, int b);
void host_tick(void);

static unsigned int table[16];

/* Sums 0..n-1 through host_add and ticks once per round. */
int imports_loop(int n) {
    int total = 0;
    for (int i = 0; i < n; ++i) {
        table[i & 15] += (unsigned int)i * 3u;
        total = host_add(total, i);
        host_tick();
    }
    return total + (int)(table[0] & 0);
}

int main(void) { return imports_loop(10); }
