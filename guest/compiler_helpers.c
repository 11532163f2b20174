/* The helpers the compiler calls for what the guest processor has no instruction for: 64-bit
   division and remainder, conversions between singles and 64-bit integers, and the bit counts.
   Guest programs link these instead of the cross toolchain's own, which is built for a newer
   instruction set than the console's. Counting leading zeros uses the console's own clz. */

typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

/* clz rd, rs in the console's encoding (SPECIAL, function 0x16), on fixed registers. */
static inline u32 clz32(u32 x) {
    register u32 in __asm__("$8") = x;
    register u32 out __asm__("$9");
    __asm__(".word %2" : "=r"(out) : "r"(in), "i"((8 << 21) | (9 << 11) | 0x16));
    return out;
}
static inline u32 clz64(u64 x) {
    const u32 high = (u32)(x >> 32);
    return high != 0 ? clz32(high) : 32 + clz32((u32)x);
}

/* Restoring division over the quotient's significant bits; 32-bit operands take divu. A zero
   divisor gives an all-ones quotient and the dividend as remainder, as the processor's divu. */
static u64 divide_unsigned(u64 n, u64 d, u64* remainder) {
    if (d == 0) {
        *remainder = n;
        return ~0ull;
    }
    if ((n >> 32) == 0) {
        if ((d >> 32) != 0) {
            *remainder = n;
            return 0;
        }
        *remainder = (u32)n % (u32)d;
        return (u32)n / (u32)d;
    }
    if (d > n) {
        *remainder = n;
        return 0;
    }
    const u32 steps = clz64(d) - clz64(n);
    d <<= steps;
    u64 q = 0;
    for (u32 i = 0; i <= steps; i++) {
        q <<= 1;
        if (n >= d) {
            n -= d;
            q |= 1;
        }
        d >>= 1;
    }
    *remainder = n;
    return q;
}

static u64 magnitude(s64 x) { return x < 0 ? 0 - (u64)x : (u64)x; }

u64 __udivdi3(u64 n, u64 d) {
    u64 r;
    return divide_unsigned(n, d, &r);
}
u64 __umoddi3(u64 n, u64 d) {
    u64 r;
    divide_unsigned(n, d, &r);
    return r;
}
u64 __udivmoddi4(u64 n, u64 d, u64* remainder) {
    u64 r;
    const u64 q = divide_unsigned(n, d, &r);
    if (remainder) *remainder = r;
    return q;
}
/* The quotient rounds toward zero; the remainder takes the dividend's sign. */
s64 __divdi3(s64 n, s64 d) {
    u64 r;
    const u64 q = divide_unsigned(magnitude(n), magnitude(d), &r);
    return (s64)((n < 0) != (d < 0) ? 0 - q : q);
}
s64 __moddi3(s64 n, s64 d) {
    u64 r;
    divide_unsigned(magnitude(n), magnitude(d), &r);
    return (s64)(n < 0 ? 0 - r : r);
}

union Single {
    float f;
    u32 bits;
};

/* The single nearest to a magnitude (ties to even), with the sign bit given. */
static float single_of(u64 m, u32 sign) {
    union Single v;
    if (m == 0) {
        v.bits = sign;
        return v.f;
    }
    u32 top = 63 - clz64(m); /* the leading one's place */
    u32 mantissa;
    if (top <= 23) {
        mantissa = (u32)m << (23 - top);
    } else {
        const u32 drop = top - 23;
        const u64 rest = m & ((1ull << drop) - 1);
        const u64 half = 1ull << (drop - 1);
        mantissa = (u32)(m >> drop);
        if (rest > half || (rest == half && (mantissa & 1u))) mantissa++;
        if (mantissa == 1u << 24) {
            mantissa >>= 1;
            top++;
        }
    }
    v.bits = sign | ((top + 127u) << 23) | (mantissa & 0x7FFFFFu);
    return v.f;
}
float __floatundisf(u64 x) { return single_of(x, 0); }
float __floatdisf(s64 x) { return single_of(magnitude(x), x < 0 ? 0x80000000u : 0); }

/* A single's magnitude toward zero, or `big` when it is at least 2^limit (or not a number). */
static u64 truncate_single(u32 bits, u32 limit, u64 big) {
    const s32 exponent = (s32)((bits >> 23) & 0xFFu) - 127;
    if (exponent < 0) return 0;
    if (exponent >= (s32)limit) return big;
    const u64 mantissa = (bits & 0x7FFFFFu) | 0x800000u;
    return exponent >= 23 ? mantissa << (exponent - 23) : mantissa >> (23 - exponent);
}
/* Out of range saturates, toward the sign; not a number gives zero. */
s64 __fixsfdi(float f) {
    union Single v;
    v.f = f;
    if ((v.bits & 0x7FFFFFFFu) > 0x7F800000u) return 0;
    const int negative = (v.bits >> 31) != 0;
    const u64 m = truncate_single(v.bits, 63, negative ? 1ull << 63 : (1ull << 63) - 1);
    return (s64)(negative ? 0 - m : m);
}
/* Negative values give zero, too large ones all ones. */
u64 __fixunssfdi(float f) {
    union Single v;
    v.f = f;
    if ((v.bits & 0x7FFFFFFFu) > 0x7F800000u || (v.bits >> 31) != 0) return 0;
    return truncate_single(v.bits, 64, ~0ull);
}

/* The counts of zero bits are undefined for zero, as the compiler's builtins are. */
s32 __clzsi2(u32 x) { return (s32)clz32(x); }
s32 __clzdi2(u64 x) { return (s32)clz64(x); }
s32 __ctzsi2(u32 x) { return 31 - (s32)clz32(x & (0 - x)); }
s32 __ctzdi2(u64 x) {
    const u32 low = (u32)x;
    return low != 0 ? __ctzsi2(low) : 32 + __ctzsi2((u32)(x >> 32));
}
s32 __ffssi2(u32 x) { return x == 0 ? 0 : __ctzsi2(x) + 1; }
s32 __ffsdi2(u64 x) { return x == 0 ? 0 : __ctzdi2(x) + 1; }
s32 __popcountsi2(u32 x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return (s32)((x * 0x01010101u) >> 24);
}
s32 __popcountdi2(u64 x) { return __popcountsi2((u32)x) + __popcountsi2((u32)(x >> 32)); }
s32 __paritysi2(u32 x) { return __popcountsi2(x) & 1; }
s32 __paritydi2(u64 x) { return __popcountdi2(x) & 1; }
u32 __bswapsi2(u32 x) {
    return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x & 0xFF00u) << 8) | (x << 24);
}
u64 __bswapdi2(u64 x) { return ((u64)__bswapsi2((u32)x) << 32) | __bswapsi2((u32)(x >> 32)); }
