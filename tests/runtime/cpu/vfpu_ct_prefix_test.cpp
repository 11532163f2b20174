// Property: the compile-time prefix forms give exactly the run-time results for every register,
// lane count and selector. Each instantiation is a tiny function in a table; one plain loop
// compares the table against the run-time forms, which keeps the build quick.

#include <array>
#include <cstdint>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "runtime/cpu/vfpu/vfpu_prefix.h"
#include "tests/runtime/cpu/vfpu_ct_support.h"

namespace quorvex {
namespace {

using namespace vfpu_test;

using ApplyForm = void (*)(const AllegrexContext&, float*);
using ReadForm = void (*)(const AllegrexContext&, float*);
using WriteForm = void (*)(AllegrexContext&, const float*);

// Wraps one instantiation in a plain function, so that its lane count and selector become a
// position in a table the loops can index with run-time numbers.
template <unsigned Lanes, unsigned Selector>
void apply_ct(const AllegrexContext& ctx, float* v) {
    apply_vfpu_source_prefix_ct<Lanes, Selector>(ctx, v);
}
template <unsigned Reg, unsigned Lanes, unsigned Selector>
void read_ct(const AllegrexContext& ctx, float* out) {
    read_vfpu_vector_with_source_prefix_ct<Reg, Lanes, Selector>(ctx, out);
}
template <unsigned Reg, unsigned Lanes>
void write_ct(AllegrexContext& ctx, const float* values) {
    write_vfpu_vector_with_destination_prefix_ct<Reg, Lanes>(ctx, values);
}

// Index = lanes - 1 (and × 2 + selector).
constexpr std::array<ApplyForm, 8> kApply = {
    &apply_ct<1, 0>, &apply_ct<1, 1>, &apply_ct<2, 0>, &apply_ct<2, 1>,
    &apply_ct<3, 0>, &apply_ct<3, 1>, &apply_ct<4, 0>, &apply_ct<4, 1>,
};

// The order must match the index (lanes - 1) * 2 + selector used in the test: three lanes with
// selector 1 give 5, the entry read_ct<Reg, 3, 1>.
template <unsigned Reg>
constexpr std::array<ReadForm, 8> read_row() {
    return {&read_ct<Reg, 1, 0>, &read_ct<Reg, 1, 1>, &read_ct<Reg, 2, 0>, &read_ct<Reg, 2, 1>,
            &read_ct<Reg, 3, 0>, &read_ct<Reg, 3, 1>, &read_ct<Reg, 4, 0>, &read_ct<Reg, 4, 1>};
}
// Writes take no selector, so the index is just lanes - 1.
template <unsigned Reg>
constexpr std::array<WriteForm, 4> write_row() {
    return {&write_ct<Reg, 1>, &write_ct<Reg, 2>, &write_ct<Reg, 3>, &write_ct<Reg, 4>};
}

// Expands the sequence 0, 1, 2 and so on into one row per register, so that row r holds the forms
// for register r.
template <unsigned... R>
constexpr auto make_read_table(std::integer_sequence<unsigned, R...>) {
    return std::array<std::array<ReadForm, 8>, sizeof...(R)>{read_row<R>()...};
}
template <unsigned... R>
constexpr auto make_write_table(std::integer_sequence<unsigned, R...>) {
    return std::array<std::array<WriteForm, 4>, sizeof...(R)>{write_row<R>()...};
}

// 128 registers with eight forms make 1024 read functions; the write table below adds 512.
constexpr auto kRead = make_read_table(std::make_integer_sequence<unsigned, 128>{});
constexpr auto kWrite = make_write_table(std::make_integer_sequence<unsigned, 128>{});

TEST(VfpuCompileTimeForms, ApplySourcePrefixForEveryLaneCountAndSelector) {
    // The fixed seed repeats the same contexts on each run.
    std::mt19937 rng(1);
    for (unsigned lanes = 1; lanes <= 4; ++lanes) {
        for (unsigned selector = 0; selector < 2; ++selector) {
            for (unsigned trial = 0; trial < kTrialsPerForm; ++trial) {
                const AllegrexContext ctx = random_context(rng);
                std::array<float, 4> a{}, b{};
                // Four lanes are filled whatever the lane count, and both arrays get the same
                // values, so the comparison of 16 bytes also catches a form that changes a lane
                // beyond its count.
                for (unsigned i = 0; i < 4; ++i) a[i] = b[i] = bits_float(random_lane(rng));
                apply_vfpu_source_prefix(ctx, a.data(), lanes, selector);
                kApply[(lanes - 1) * 2 + selector](ctx, b.data());
                ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof a), 0)
                    << lanes << " lanes, selector " << selector;
            }
        }
    }
}

TEST(VfpuCompileTimeForms, ReadAndWriteWithPrefixesForEveryRegister) {
    std::mt19937 rng(2);
    for (unsigned reg = 0; reg < 128; ++reg) {
        for (unsigned lanes = 1; lanes <= 4; ++lanes) {
            for (unsigned trial = 0; trial < kTrialsPerForm; ++trial) {
                AllegrexContext a = random_context(rng);
                // b stays at the starting state while the reads below use a; it is needed for the
                // write at the end.
                AllegrexContext b = a;
                for (unsigned selector = 0; selector < 2; ++selector) {
                    // Zeroed so that lanes neither form writes compare equal.
                    std::array<float, 4> x{}, y{};
                    read_vfpu_vector_with_source_prefix(a, x.data(), reg, lanes, selector);
                    kRead[reg][(lanes - 1) * 2 + selector](a, y.data());
                    ASSERT_EQ(std::memcmp(x.data(), y.data(), sizeof x), 0)
                        << "read of register " << reg << ", " << lanes << " lanes, selector "
                        << selector;
                }
                std::array<float, 4> values{};
                for (float& v : values) v = bits_float(random_lane(rng));
                // The run-time form writes to a and the compile-time form to b. Comparing whole
                // contexts then shows a stray register or a differing control word as well as
                // wrong lanes.
                write_vfpu_vector_with_destination_prefix(a, values.data(), reg, lanes);
                kWrite[reg][lanes - 1](b, values.data());
                ASSERT_TRUE(same_bits(a, b))
                    << "write of register " << reg << ", " << lanes << " lanes";
            }
        }
    }
}

}  // namespace
}  // namespace quorvex
