/* The interpreter benchmark's CPU-bound loop, compiled for the guest and for the host: integer
   arithmetic, shifts, a data-dependent branch and table loads and stores, about 20 guest
   instructions per iteration. */

typedef unsigned int u32;

static u32 bench_table[64];

u32 bench_mix(u32 n, u32 seed, u32 c, u32 d) {
    u32 x = seed | 1u, acc = c;
    for (u32 i = 0; i < 64u; i++) bench_table[i] = i;
    for (u32 i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        u32 slot = x & 63u;
        bench_table[slot] += x ^ d;
        acc += (bench_table[(slot + 7u) & 63u] >> 3) + (x & 0xFFu) * 3u;
        if (x & 0x100u) acc ^= i;
    }
    return acc;
}
