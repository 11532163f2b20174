/* The interpreter benchmark's larger workload, compiled for the guest and for the host: calls
   that keep their return address on the stack, a switch compiled to a jump table, loops over
   word arrays, an insertion sort and single-precision arithmetic with conversions, so that no
   one loop shape carries the figure. Floats only, as the guest processor has no doubles. */

typedef unsigned int u32;
typedef int s32;

#define NOINLINE __attribute__((noinline))

static u32 mixed_words[256];
static float mixed_floats[64];

static NOINLINE u32 mixed_next(u32 x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

static NOINLINE u32 mixed_step(u32 op, u32 a, u32 b) {
    switch ((op >> 4) & 7u) {
    case 0: return a + b;
    case 1: return a ^ (b << 3);
    case 2: return a - (b >> 2);
    case 3: return a * 5u + b;
    case 4: return a | (b & 0xF0F0u);
    case 5: return (a >> 1) ^ b;
    case 6: return a < b ? b - a : a - b;
    default: return a + 0x9E3779B9u;
    }
}

static NOINLINE void mixed_sort8(u32* words) {
    for (u32 i = 1; i < 8u; i++) {
        const u32 key = words[i];
        u32 j = i;
        while (j > 0 && words[j - 1] > key) {
            words[j] = words[j - 1];
            j--;
        }
        words[j] = key;
    }
}

static NOINLINE float mixed_filter(float f, u32 round) {
    for (u32 j = 0; j < 16u; j++) {
        const float v = mixed_floats[(j + round) & 63u];
        f = f * 0.75f + v * 0.5f;
        if (f > 100.0f) f -= 64.0f;
        if (f < -100.0f) f += 64.0f;
    }
    return f;
}

u32 bench_mixed(u32 rounds, u32 seed, u32 c, u32 d) {
    u32 x = seed | 1u, acc = c;
    for (u32 i = 0; i < 256u; i++) mixed_words[i] = i * 2654435761u;
    for (u32 i = 0; i < 64u; i++) mixed_floats[i] = (float)(s32)i * 0.25f - 4.0f;
    for (u32 r = 0; r < rounds; r++) {
        for (u32 i = 0; i < 32u; i++) {
            x = mixed_next(x);
            const u32 k = (x >> 8) & 255u;
            mixed_words[k] = mixed_step(x, mixed_words[k], mixed_words[(k + 1u) & 255u]);
            acc += mixed_words[k] >> 5;
        }
        const float f = mixed_filter((float)(s32)(acc & 1023u) * 0.125f, r);
        mixed_floats[r & 63u] = f * 0.5f;
        acc ^= (u32)(s32)(f * 16.0f);
        if ((r & 15u) == 0) mixed_sort8(&mixed_words[(x >> 3) & 248u]);
    }
    return acc ^ d;
}
