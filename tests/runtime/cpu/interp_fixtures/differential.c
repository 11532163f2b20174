/* Functions that the interpreter test compiles twice, for the guest and for the host, and runs
   over the same inputs. Every function takes four 32-bit words and returns 32 or 64 bits, so one
   harness calls them all (a0-a3 in, v0 or v1:v0 out). Nothing here is undefined in C on either
   side: the division cases that C leaves undefined (by zero, INT_MIN / -1) are checked
   instruction by instruction elsewhere. Floats only, as the guest processor has no doubles. */

typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

#define NOINLINE __attribute__((noinline))

#include "float_bits.h"

u32 df_arith(u32 a, u32 b, u32 c, u32 d) {
    s32 x = (s32)a, y = (s32)b;
    u32 r = a + b * 3u - (c ^ d);
    r ^= (u32)(x < y) << 1;
    r += a < b;
    r |= c & 0xFF00u;
    r -= ~d;
    r += (u32)(x > y ? x : y) ^ (u32)(x < y ? x : y);
    r ^= (u32)(x < -5) | ((u32)(a < 17u) << 4) | ((c | 0x1234u) & (d ^ 0x00F0u));
    return r + (u32)((s32)c >> 3) * 5u;
}

u64 df_multiply(u32 a, u32 b, u32 c, u32 d) { return (u64)((s64)(s32)a * (s32)b) + (u64)c * d; }

u32 df_divide(u32 a, u32 b, u32 c, u32 d) {
    s32 x = (s32)a, y = (s32)b;
    u32 r = 0;
    if (y != 0 && !(x == (s32)0x80000000 && y == -1)) r = (u32)(x / y) * 31u + (u32)(x % y);
    if (d != 0) r ^= (c / d) * 7u + c % d;
    return r;
}

u32 df_shift(u32 a, u32 b, u32 c, u32 d) {
    u32 s = b & 31u;
    u32 rotated = s ? (a << s) | (a >> (32u - s)) : a;
    return (a << s) ^ (a >> s) ^ (u32)((s32)a >> s) ^ (a << 7) ^ (a >> 13) ^ (u32)((s32)c >> 19) ^
           rotated ^ (d << (c & 7u));
}

u64 df_shift64(u32 a, u32 b, u32 c, u32 d) {
    u64 v = ((u64)a << 32) | b;
    u32 s = c & 63u;
    return (v << s) ^ (v >> s) ^ (u64)((s64)v >> s) ^ ((u64)d << (d & 31u));
}

/* Loops that the compiler turns into branch-likely instructions. */
static const s32 sorted_table[32] = {-900,  -512,  -77,   -3,    0,      1,      2,      5,
                                     8,     13,    21,    34,    55,     89,     144,    233,
                                     377,   610,   987,   1597,  2584,   4181,   6765,   10946,
                                     17711, 28657, 46368, 75025, 121393, 196418, 317811, 514229};

u32 df_search(u32 key, u32 n, u32 c, u32 d) {
    s32 lo = 0, hi = (s32)(n & 31u);
    while (lo <= hi) {
        s32 mid = (lo + hi) >> 1;
        if (sorted_table[mid] < (s32)key)
            lo = mid + 1;
        else if (sorted_table[mid] > (s32)key)
            hi = mid - 1;
        else
            return (u32)mid;
    }
    return (u32)-1 ^ c ^ d;
}

u32 df_accumulate(u32 n, u32 limit, u32 c, u32 d) {
    u32 s = c;
    n &= 0xFFFu;
    for (u32 i = 0; i < n; i++) {
        s += i ^ d;
        if (s > limit) s -= limit / 2u + 1u;
    }
    return s;
}

u32 df_bits(u32 a, u32 b, u32 c, u32 d) {
    u32 count = 0, x = a;
    while (x) {
        count += x & 1u;
        x >>= 1;
    }
    u32 lead = 0;
    for (u32 m = 0x80000000u; m && !(b & m); m >>= 1) lead++;
    return count | (lead << 8) | ((c & d) << 16);
}

/* Packed records: unaligned word and halfword accesses (lwl/lwr, swl/swr). */
struct __attribute__((packed)) Packed {
    unsigned char tag;
    u32 word;
    unsigned short half;
    s32 sword;
    short shalf;
};

static unsigned char packed_buffer[64];

NOINLINE static struct Packed* packed_at(u32 offset) {
    return (struct Packed*)(packed_buffer + (offset & 15u));
}

NOINLINE static void packed_store(struct Packed* p, u32 a, u32 b, u32 c) {
    p->tag = (unsigned char)a;
    p->word = b;
    p->half = (unsigned short)c;
    p->sword = (s32)(a ^ b);
    p->shalf = (short)(c >> 3);
}

NOINLINE static u32 packed_load(const struct Packed* p) {
    return p->word + p->half + (u32)p->sword + (u32)(s32)p->shalf + p->tag;
}

u32 df_packed(u32 a, u32 b, u32 c, u32 d) {
    for (u32 i = 0; i < sizeof packed_buffer; i++) packed_buffer[i] = (unsigned char)(i * 37u);
    struct Packed* p = packed_at(d);
    packed_store(p, a, b, c);
    u32 r = packed_load(p);
    const struct Packed* q = packed_at(d + 5u); /* overlaps the record just written */
    return r ^ (packed_load(q) << 1) ^ packed_buffer[(d & 15u) + 2u];
}

/* Float arithmetic, comparisons and conversions. */
u32 df_float_arith(u32 a, u32 b, u32 c, u32 d) {
    float x = as_float(a), y = as_float(b);
    float r = x * y + x / y - (x - y);
    r = r * 0.5f + (x < 0.0f ? -x : x);
    r -= (float)(s32)c * 0.25f;
    r += __builtin_sqrtf(y < 0.0f ? -y : y);
    return as_bits(r) ^ (d & 1u ? as_bits(-r) : 0u);
}

u32 df_float_compare(u32 a, u32 b, u32 c, u32 d) {
    float x = as_float(a), y = as_float(b);
    u32 r = (u32)(x < y) | ((u32)(x <= y) << 1) | ((u32)(x == y) << 2) | ((u32)(x > y) << 3) |
            ((u32)(x >= y) << 4) | ((u32) !(x < y) << 5) | ((u32)(x != x) << 6);
    return r | ((c ^ d) << 8);
}

u32 df_float_convert(u32 a, u32 b, u32 c, u32 d) {
    float x = as_float(a);
    s32 t = (s32)x;                     /* trunc.w.s */
    float back = (float)(s32)b;         /* cvt.s.w */
    float from_unsigned = (float)c;     /* cvt.s.w with the high-bit fix-up */
    u32 to_unsigned = (u32)as_float(d); /* the compiler's unsigned sequence */
    return (u32)t * 3u ^ as_bits(back) ^ (as_bits(from_unsigned) << 1) ^ to_unsigned;
}

u32 df_float_loop(u32 n, u32 a, u32 b, u32 c) {
    float x = as_float(a), step = as_float(b), sum = 0.0f;
    n &= 255u;
    for (u32 i = 0; i < n; i++) {
        sum += x * (float)(s32)i;
        if (sum > 1000.0f) sum *= 0.001f;
        x -= step;
    }
    return as_bits(sum) ^ c;
}

/* Calls, the stack and a jump table. */
NOINLINE static u32 gcd(u32 a, u32 b) { return b == 0 ? a : gcd(b, a % b); }

u32 df_calls(u32 a, u32 b, u32 c, u32 d) {
    u32 r = gcd(a | 1u, b | 1u);
    switch (c & 7u) {
    case 0: r += 11u; break;
    case 1: r ^= 0x5A5Au; break;
    case 2: r *= 3u; break;
    case 3: r -= d; break;
    case 4: r = ~r; break;
    case 5: r <<= 2; break;
    case 6: r >>= 1; break;
    default: r += d * 9u; break;
    }
    return r;
}
