/* 64-bit arithmetic the compiler leaves to its helpers on the guest (division, remainder,
   conversions with singles, bit counts), compiled for the guest and for the host. Operands come
   as 32-bit halves, low first; a single comes as its bits. */
#include "float_bits.h"

typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

static u64 join(u32 low, u32 high) { return ((u64)high << 32) | low; }

u64 wm_divide(u32 al, u32 ah, u32 bl, u32 bh) {
    return (u64)((s64)join(al, ah) / (s64)join(bl, bh));
}
u64 wm_modulo(u32 al, u32 ah, u32 bl, u32 bh) {
    return (u64)((s64)join(al, ah) % (s64)join(bl, bh));
}
u64 wm_divide_unsigned(u32 al, u32 ah, u32 bl, u32 bh) { return join(al, ah) / join(bl, bh); }
u64 wm_modulo_unsigned(u32 al, u32 ah, u32 bl, u32 bh) { return join(al, ah) % join(bl, bh); }
u64 wm_to_single(u32 al, u32 ah, u32 is_signed, u32 unused) {
    (void)unused;
    const u64 a = join(al, ah);
    return as_bits(is_signed ? (float)(s64)a : (float)a);
}
u64 wm_from_single(u32 bits, u32 is_signed, u32 c, u32 d) {
    (void)c, (void)d;
    const float f = as_float(bits);
    return is_signed ? (u64)(s64)f : (u64)f;
}
/* Each count in a byte of its own; zero operands are left out, as the counts are undefined. */
u64 wm_bits(u32 al, u32 ah, u32 c, u32 d) {
    (void)c, (void)d;
    const u64 a = join(al, ah);
    return (u64)__builtin_clz(al) | (u64)__builtin_ctz(al) << 8 | (u64)__builtin_clzll(a) << 16 |
           (u64)__builtin_ctzll(a) << 24 | (u64)__builtin_popcount(al) << 32 |
           (u64)__builtin_popcountll(a) << 40 | (u64)__builtin_ffsll((s64)a) << 48 |
           (u64)__builtin_parityll(a) << 56;
}
u64 wm_byte_swap(u32 al, u32 ah, u32 c, u32 d) {
    (void)c, (void)d;
    return __builtin_bswap64(join(al, ah)) ^ __builtin_bswap32(al);
}
