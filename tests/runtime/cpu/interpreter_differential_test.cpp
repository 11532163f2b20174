// The same C functions compiled for the host and for the guest: the guest build runs under the
// interpreter and must give the host's results over a table of inputs.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/cpu/decoder.h"
#include "tests/runtime/cpu/interpreter_support.h"

extern "C" {
using u32 = std::uint32_t;
using u64 = unsigned long long;
// C linkage leaves these names unmangled, so the string stored beside each pointer in the table
// also finds the function's symbol in the guest ELF. They share one parameter list, so two pointer
// types, by result width, cover them all.
u32 df_arith(u32, u32, u32, u32);
u64 df_multiply(u32, u32, u32, u32);
u32 df_divide(u32, u32, u32, u32);
u32 df_shift(u32, u32, u32, u32);
u64 df_shift64(u32, u32, u32, u32);
u32 df_search(u32, u32, u32, u32);
u32 df_accumulate(u32, u32, u32, u32);
u32 df_bits(u32, u32, u32, u32);
u32 df_packed(u32, u32, u32, u32);
u32 df_float_arith(u32, u32, u32, u32);
u32 df_float_compare(u32, u32, u32, u32);
u32 df_float_convert(u32, u32, u32, u32);
u32 df_float_loop(u32, u32, u32, u32);
u32 df_calls(u32, u32, u32, u32);
}

namespace quorvex::interp_test {
namespace {

using Args = std::vector<std::uint32_t>;

// Exactly one of narrow and wide is set and the other is null; the test picks by testing wide.
// Each input row must hold four words, because the test reads in[0] to in[3] without a bounds
// check.
struct Function {
    const char* name;
    u32 (*narrow)(u32, u32, u32, u32);
    u64 (*wide)(u32, u32, u32, u32);
    std::vector<Args> inputs;
};

// Arguments travel as plain words, so a float is passed by its bit pattern: f(1.0f) is 0x3F800000.
// The conversion keeps every bit, including the sign of -0.0f.
constexpr u32 f(float value) { return std::bit_cast<u32>(value); }

// The rows sit at the edges of 32-bit arithmetic: 0x80000000 with 0xFFFFFFFF is the signed pair
// whose quotient, 2147483648, does not fit, and 31, 32, 33 and 63 lie around the word width. Each
// table entry naming this list gets its own copy.
const std::vector<Args> integer_inputs = {
    {0, 0, 0, 0},
    {1, 2, 3, 4},
    {0xFFFFFFFF, 1, 0x80000000, 0x7FFFFFFF},
    {0x80000000, 0xFFFFFFFF, 5, 0},
    {0x7FFFFFFF, 0x80000000, 0xDEADBEEF, 0x12345678},
    {static_cast<u32>(-7), 2, 7, 3},
    {7, static_cast<u32>(-2), 0xFFFFFFFF, 0xFFFFFFFE},
    {static_cast<u32>(-7), static_cast<u32>(-2), 100, 7},
    {0x80000000, 1, 31, 32},
    {0x80000000, 2, 0x10000, 0xFFFF},
    {12345, 0, 678, 0},
    {0xA5A5A5A5, 33, 0x5A5A5A5A, 63},
    {100, 17, 0x7FFFFFFF, 0x80000001},
};

const std::vector<Function>& functions() {
    // Built on the first call, when a test is running and integer_inputs is already initialised.
    // Float rows aim at limits: 5e-39f is subnormal, 0x7FC00000 is a NaN, 2147483520.0f is the
    // largest float below 2^31, and 16777217 (2^24 + 1) is the first whole number a float cannot
    // hold. A new function needs its declaration above, a row here and a symbol of the same name
    // in the guest build.
    static const std::vector<Function> table = {
        {"df_arith", df_arith, nullptr, integer_inputs},
        {"df_multiply", nullptr, df_multiply, integer_inputs},
        {"df_divide", df_divide, nullptr, integer_inputs},
        {"df_shift", df_shift, nullptr, integer_inputs},
        {"df_shift64", nullptr, df_shift64, integer_inputs},
        {"df_search",
         df_search,
         nullptr,
         {{0, 31, 0, 0},
          {static_cast<u32>(-900), 31, 0, 0},
          {514229, 31, 0, 0},
          {4, 31, 1, 2},
          {610, 20, 0, 0},
          {610, 15, 9, 9},
          {static_cast<u32>(-3), 8, 0, 0},
          {1000000, 31, 5, 6}}},
        {"df_accumulate",
         df_accumulate,
         nullptr,
         {{0, 10, 1, 2},
          {1, 10, 0, 0},
          {100, 50, 3, 0x55},
          {4095, 1000, 7, 0xFFFF},
          {300, 0xFFFFFFFF, 0, 1},
          {257, 1, 0, 0}}},
        {"df_bits",
         df_bits,
         nullptr,
         {{0, 0, 0, 0},
          {1, 1, 1, 1},
          {0xFFFFFFFF, 0x80000000, 0xFF, 0xF0},
          {0x12345678, 0x00010000, 3, 5},
          {0x80000001, 0x7FFFFFFF, 0, 0}}},
        {"df_packed",
         df_packed,
         nullptr,
         {{0x11, 0x22334455, 0x6677, 0},
          {0xFF, 0xFFFFFFFF, 0xFFFF, 1},
          {0x80, 0x80000000, 0x8000, 2},
          {1, 2, 3, 3},
          {0xAB, 0xCDEF0123, 0x4567, 5},
          {0, 0x7FFFFFFF, 0x7FFF, 7},
          {9, 0x01020304, 0xFEDC, 13}}},
        {"df_float_arith",
         df_float_arith,
         nullptr,
         {{f(1.5f), f(2.25f), 3, 0},
          {f(-3.75f), f(0.125f), static_cast<u32>(-8), 1},
          {f(1e20f), f(3e-5f), 1000000, 0},
          {f(0.1f), f(0.7f), 0, 1},
          {f(-1e-30f), f(-2.5f), 7, 0},
          {f(123456.789f), f(-0.0f + 1.0f), 0x7FFFFFFF, 1},
          {f(5e-39f), f(7e-39f), 2, 0}}},
        {"df_float_compare",
         df_float_compare,
         nullptr,
         {{f(1.0f), f(2.0f), 0, 0},
          {f(2.0f), f(1.0f), 1, 2},
          {f(-0.0f), f(0.0f), 3, 4},
          {f(3.0f), f(3.0f), 0, 0},
          {0x7FC00000, f(1.0f), 0, 0},
          {f(1.0f), 0xFFC00001, 0, 0},
          {0x7F800000, 0xFF800000, 0, 0},
          {0x7FC00000, 0x7FC00000, 5, 5}}},
        {"df_float_convert",
         df_float_convert,
         nullptr,
         {{f(1.5f), 3, 4, f(5.5f)},
          {f(-1.5f), static_cast<u32>(-3), 0xFFFFFFFF, f(3e9f)},
          {f(2147483520.0f), 0x7FFFFFFF, 0x80000001, f(2147483648.0f)},
          {f(-2147483648.0f), 0x80000000, 0x00FFFFFF, f(0.99f)},
          {f(-0.75f), 16777217, 16777217, f(4294967040.0f)}}},
        {"df_float_loop",
         df_float_loop,
         nullptr,
         {{0, f(1.0f), f(0.5f), 0},
          {10, f(1.0f), f(0.25f), 1},
          {200, f(3.5f), f(-0.125f), 2},
          {255, f(-20.0f), f(1.5f), 3}}},
        {"df_calls",
         df_calls,
         nullptr,
         {{48, 18, 0, 5},
          {1071, 462, 1, 5},
          {17, 5, 2, 5},
          {100, 75, 3, 5},
          {9, 6, 4, 5},
          {0, 0, 5, 5},
          {81, 27, 6, 5},
          {1 << 20, 1 << 12, 7, 5}}},
    };
    return table;
}

class InterpreterDifferential : public ::testing::Test {
protected:
    // The ELF is read once for the suite and both tests only read from it. The suite owns the raw
    // pointer; clearing it after the delete leaves no dangling image if the suite is set up again.
    static void SetUpTestSuite() {
        image_ = new Elf32Image(Elf32Image::from_file(INTERP_DIFFERENTIAL_ELF));
    }
    static void TearDownTestSuite() {
        delete image_;
        image_ = nullptr;
    }
    static Elf32Image* image_;
};

Elf32Image* InterpreterDifferential::image_ = nullptr;

TEST_F(InterpreterDifferential, GuestBuildMatchesHostBuild) {
    GuestMachine machine;
    machine.load(*image_);
    for (const Function& function : functions()) {
        // The address is dereferenced below, so a name without a symbol has to end the test here.
        const auto address = image_->symbol_address(function.name);
        ASSERT_TRUE(address.has_value()) << function.name;
        for (const Args& in : function.inputs) {
            // A narrow host result is widened with zeros: 0xFFFFFFFF becomes 0x00000000FFFFFFFF,
            // never a sign-extended value.
            const u64 expected = function.wide ? function.wide(in[0], in[1], in[2], in[3])
                                               : function.narrow(in[0], in[1], in[2], in[3]);
            const auto result = machine.call(*address, {in[0], in[1], in[2], in[3]});
            // A failed call has no result worth comparing, so it ends the test. A wrong value only
            // records a failure, and the loop goes on to show which other inputs differ.
            ASSERT_TRUE(result.ok) << function.name << ": " << result.failure;
            // For a 32-bit function the upper half of the guest's value is no part of the result
            // and is masked off to match the widened host value: 0x12345678FFFFFFFF would compare
            // as 0xFFFFFFFF. A wide result is compared in all 64 bits.
            const u64 actual = function.wide ? result.value : (result.value & 0xFFFFFFFFu);
            EXPECT_EQ(actual, expected) << function.name << std::hex << " (" << in[0] << ", "
                                        << in[1] << ", " << in[2] << ", " << in[3] << ")";
        }
    }
}

// The comparison is only worth something if the guest build holds the instructions it is
// meant to cover.
TEST_F(InterpreterDifferential, FixtureCoversTheIntendedInstructions) {
    // One flag per instruction kind, indexed by kind_number. A flag means that the kind occurs
    // somewhere in the image's code, not that a call above executed it.
    std::vector<bool> present(instruction_kind_count, false);
    for (const ElfSection& section : image_->sections()) {
        // Data sections are skipped because their words could decode by chance as a wanted kind
        // and hide its absence from the code.
        if (!(section.flags & kElfSectionFlagExec)) continue;
        // The bound admits whole words only: a section of 10 bytes is read at 0 and 4, and its
        // last two bytes are left alone.
        for (std::uint64_t at = 0; at + 4 <= section.size; at += 4) {
            const std::uint32_t word = image_->file_word(section.offset + at);
            present[kind_number(decode_allegrex_kind(word))] = true;
        }
    }
    using K = InstructionKind;
    // Each of these kinds must be present by itself. If a compiler change drops one, the matching
    // C function has to be reshaped until the guest build contains it again.
    for (K kind :
         {K::div,    K::divu,      K::mult,    K::multu,    K::lwl,  K::lwr,   K::swl,   K::swr,
          K::srav,   K::sllv,      K::srlv,    K::jal,      K::jr,   K::add_s, K::mul_s, K::div_s,
          K::sqrt_s, K::trunc_w_s, K::cvt_s_w, K::c_cond_s, K::bc1t, K::bc1f}) {
        EXPECT_TRUE(present[kind_number(kind)]) << "no instruction of kind " << kind_number(kind);
    }
    // Any one of the four is enough, since the compiler chooses which comparison gets the likely
    // form.
    EXPECT_TRUE(present[kind_number(K::beql)] || present[kind_number(K::bnel)] ||
                present[kind_number(K::blezl)] || present[kind_number(K::bgtzl)])
        << "no branch-likely instruction in the guest build";
}

}  // namespace
}  // namespace quorvex::interp_test
