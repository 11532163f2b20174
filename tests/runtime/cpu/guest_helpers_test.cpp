// The compiler's helpers linked into guest programs (guest/compiler_helpers.c): 64-bit division,
// remainder, conversions with singles and bit counts, as guest C reaches them, against the same
// C built for the host, over edge cases and a spread of magnitudes.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "tests/runtime/cpu/interpreter_support.h"

extern "C" {
using u32 = std::uint32_t;
using u64 = unsigned long long;
// The same helpers exist twice, as host functions declared here and as symbols in a guest image,
// and the test feeds both the same arguments and compares the 64-bit results. One signature for
// all of them lets a single table drive the test. A 64-bit operand travels as two words, low word
// first; the division helpers take the dividend in the first two and the divisor in the last two.
// The input lists are built once, from fixed values and a fixed seed, so a failure repeats on the
// next run.
u64 wm_divide(u32, u32, u32, u32);
u64 wm_modulo(u32, u32, u32, u32);
u64 wm_divide_unsigned(u32, u32, u32, u32);
u64 wm_modulo_unsigned(u32, u32, u32, u32);
u64 wm_to_single(u32, u32, u32, u32);
u64 wm_from_single(u32, u32, u32, u32);
u64 wm_bits(u32, u32, u32, u32);
u64 wm_byte_swap(u32, u32, u32, u32);
}

namespace quorvex::interp_test {
namespace {

struct Args {
    u32 a, b, c, d;
};
// Splits each operand low word first: pair(1ull << 63, 1) becomes {0, 0x80000000, 1, 0}.
Args pair(u64 x, u64 y) {
    return {static_cast<u32>(x), static_cast<u32>(x >> 32), static_cast<u32>(y),
            static_cast<u32>(y >> 32)};
}

// Operand pairs for division: signs, 32-bit operands, a divisor above 32 bits, a quotient of one
// bit and of 63, the largest magnitudes, and pseudo-random ones of every width.
std::vector<Args> division_cases() {
    const u64 min = 1ull << 63;
    // The same bits serve the signed and the unsigned helpers: 0 - 7ull is -7 to one and 2^64 - 7
    // to the other.
    std::vector<Args> cases = {
        pair(7, 2),
        pair(0 - 7ull, 2),
        pair(7, 0 - 2ull),
        pair(0 - 7ull, 0 - 2ull),
        pair(0, 5),
        pair(5, 7),
        pair(0xFFFFFFFF, 0xFFFFFFFF),
        pair(0xFFFFFFFFull << 32, 0xFFFFFFFF),
        pair(0x123456789ABCDEFull, 0x100000000ull),
        pair(0x123456789ABCDEFull, 0x123456789ABCDEEull),
        pair(0x8000000000000001ull, 3),
        pair(min, 1),
        pair(min, 0x7FFFFFFFFFFFFFFFull),
        pair(0x7FFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull),
        pair(0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull),
        pair(0xFFFFFFFFFFFFFFFFull, 1),
        pair(1000000000000ull, 1000000),
    };
    // The generator is a xorshift, which would stay at zero for ever if it started there.
    u64 x = 0x2545F4914F6CDD1Dull;
    for (int i = 0; i < 200; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // The shift grows with i, so the dividend goes from 64 bits down to a single bit and then
        // starts again.
        const u64 n = x >> (i % 64);
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // As 7 shares no factor with 64, the divisor runs through all the shifts in a different
        // order. At i = 10 the dividend is shifted by 10 and the divisor by 70 % 64 = 6.
        const u64 d = x >> ((i * 7) % 64);
        // A large shift can leave zero, and dividing by zero has no defined result to compare.
        if (d != 0) cases.push_back(pair(n, d));
    }
    return cases;
}

// Singles are passed as their bit patterns in integer arguments.
u32 f(float value) { return std::bit_cast<u32>(value); }

// The name finds the guest's copy and the pointer is the host's copy, so both must refer to the
// same helper.
struct Function {
    const char* name;
    u64 (*host)(u32, u32, u32, u32);
    std::vector<Args> inputs;
};

std::vector<Function> functions() {
    std::vector<Args> to_single;
    // 0x1000001 and 0x1000003 lie halfway between two singles, so they test ties to even: they
    // become 2^24 and 2^24 + 4.
    for (const u64 v : {0ull, 1ull, 0xFFFFFFull, 0x1000001ull, 0x1000003ull, 0x7FFFFFFFFFFFFFFFull,
                        0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0x0000008000004000ull,
                        0x0000008000014000ull, 0x0000008000004001ull, 0xFFFFFF7FFFFFC000ull,
                        0x0123456789ABCDEFull, 0xFFFFFFFFFFFFFFF9ull})
        for (u32 is_signed : {0u, 1u})
            to_single.push_back({pair(v, 0).a, pair(v, 0).b, is_signed, 0});
    std::vector<Args> from_single;
    // The second word is 1 for a signed conversion. These values stay within the signed 64-bit
    // range, since C leaves an out-of-range conversion undefined.
    for (float v : {0.0f, -0.0f, 0.75f, -0.75f, 1.0f, 16777217.0f, 1e10f, -1e10f, 9.2e18f, -9.2e18f,
                    -9223372036854775808.0f, 4294967296.0f, 123456789.0f})
        from_single.push_back({f(v), 1, 0, 0});
    // The unsigned list has no negative values but goes past 2^63, up to 1.8e19, which is still
    // below 2^64.
    for (float v : {0.0f, 0.75f, 1e10f, 9.2e18f, 1.8e19f, 4294967296.0f, 16777216.0f})
        from_single.push_back({f(v), 0, 0, 0});
    std::vector<Args> bits;
    for (const u64 v : {1ull, 0x80000000ull | (1ull << 63), 0xFFFFFFFFFFFFFFFFull,
                        0x0000000100000001ull, 0xF0F0F0F00F0F0F0Full, 0x123456789ABCDEF1ull,
                        0x8000000000000001ull, 0x00000000FFFF0001ull})
        bits.push_back(pair(v, 0));
    const std::vector<Args> division = division_cases();
    return {
        {"wm_divide", wm_divide, division},
        {"wm_modulo", wm_modulo, division},
        {"wm_divide_unsigned", wm_divide_unsigned, division},
        {"wm_modulo_unsigned", wm_modulo_unsigned, division},
        {"wm_to_single", wm_to_single, to_single},
        {"wm_from_single", wm_from_single, from_single},
        {"wm_bits", wm_bits, bits},
        {"wm_byte_swap", wm_byte_swap, bits},
    };
}

TEST(GuestCompilerHelpers, GuestBuildMatchesHostBuild) {
    const Elf32Image image = Elf32Image::from_file(GUEST_HELPERS_ELF);
    GuestMachine machine;
    machine.load(image);
    for (const Function& function : functions()) {
        const auto address = image.symbol_address(function.name);
        ASSERT_TRUE(address.has_value()) << function.name;
        for (const Args& in : function.inputs) {
            // The one signed quotient that overflows has no defined result.
            const bool signed_division = function.host == wm_divide || function.host == wm_modulo;
            // This has to come before the host call: -2^63 / -1 would be 2^63, which does not fit,
            // and on x86 such a division can trap and end the whole test run.
            if (signed_division && in.b == 0x80000000u && in.a == 0 && in.c == 0xFFFFFFFFu &&
                in.d == 0xFFFFFFFFu)
                continue;
            const u64 expected = function.host(in.a, in.b, in.c, in.d);
            const auto result = machine.call(*address, {in.a, in.b, in.c, in.d});
            ASSERT_TRUE(result.ok) << function.name << ": " << result.failure;
            EXPECT_EQ(result.value, expected) << function.name << std::hex << " (" << in.a << ", "
                                              << in.b << ", " << in.c << ", " << in.d << ")";
        }
    }
}

}  // namespace
}  // namespace quorvex::interp_test
