// Property: the compile-time forms of vdot, vscl, vcmp and vcmov give exactly the run-time
// results. Each register position runs through all 128 registers (the other positions follow
// by odd multipliers, which also visit every register) with every lane count, and the
// conditions cycle through all their values. The instantiations sit in a table of tiny
// functions so that one plain loop does the comparing.

#include <array>
#include <cstdint>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "runtime/cpu/vfpu/vfpu_ops.h"
#include "tests/runtime/cpu/vfpu_ct_support.h"

namespace quorvex {
namespace {

using namespace vfpu_test;

constexpr unsigned second(unsigned r) { return (r * 37 + 5) & 127; }
constexpr unsigned third(unsigned r) { return (r * 11 + 3) & 127; }
constexpr unsigned vcmp_condition(unsigned r) { return r & 15; }
constexpr unsigned vcmov_condition(unsigned r) { return r & 7; }
constexpr bool vcmov_on_false(unsigned r) { return ((r >> 3) & 1) != 0; }

using Form = void (*)(AllegrexContext&);
enum Operation { kVdot, kVscl, kVcmp, kVcmov, kOperations };
const char* const kOperationNames[kOperations] = {"vdot", "vscl", "vcmp", "vcmov"};

// The run-time form of operation op for register r and n lanes, with the same fields as below.
void run_time_form(Operation op, AllegrexContext& c, unsigned r, unsigned n) {
    switch (op) {
    case kVdot: execute_vfpu_vdot(c, r, second(r), third(r), n); break;
    case kVscl: execute_vfpu_vscl(c, third(r), r, second(r), n); break;
    case kVcmp: execute_vfpu_vcmp(c, second(r), r, n, vcmp_condition(r)); break;
    default: execute_vfpu_vcmov(c, r, third(r), n, vcmov_condition(r), vcmov_on_false(r)); break;
    }
}

template <unsigned R, unsigned N>
void vdot_ct(AllegrexContext& c) {
    execute_vfpu_vdot_ct<R, second(R), third(R), N>(c);
}
template <unsigned R, unsigned N>
void vscl_ct(AllegrexContext& c) {
    execute_vfpu_vscl_ct<third(R), R, second(R), N>(c);
}
template <unsigned R, unsigned N>
void vcmp_ct(AllegrexContext& c) {
    execute_vfpu_vcmp_ct<second(R), R, N, vcmp_condition(R)>(c);
}
template <unsigned R, unsigned N>
void vcmov_ct(AllegrexContext& c) {
    execute_vfpu_vcmov_ct<R, third(R), N, vcmov_condition(R), vcmov_on_false(R)>(c);
}

using Row = std::array<std::array<Form, 4>, kOperations>;

template <unsigned R>
constexpr Row row() {
    return {{{&vdot_ct<R, 1>, &vdot_ct<R, 2>, &vdot_ct<R, 3>, &vdot_ct<R, 4>},
             {&vscl_ct<R, 1>, &vscl_ct<R, 2>, &vscl_ct<R, 3>, &vscl_ct<R, 4>},
             {&vcmp_ct<R, 1>, &vcmp_ct<R, 2>, &vcmp_ct<R, 3>, &vcmp_ct<R, 4>},
             {&vcmov_ct<R, 1>, &vcmov_ct<R, 2>, &vcmov_ct<R, 3>, &vcmov_ct<R, 4>}}};
}

template <unsigned... R>
constexpr auto make_table(std::integer_sequence<unsigned, R...>) {
    return std::array<Row, sizeof...(R)>{row<R>()...};
}

constexpr auto kForms = make_table(std::make_integer_sequence<unsigned, 128>{});

TEST(VfpuCompileTimeForms, OperationsForEveryRegisterAndLaneCount) {
    std::mt19937 rng(3);
    for (unsigned r = 0; r < 128; ++r) {
        for (unsigned op = 0; op < kOperations; ++op) {
            for (unsigned n = 1; n <= 4; ++n) {
                for (unsigned trial = 0; trial < kTrialsPerForm; ++trial) {
                    AllegrexContext a = random_context(rng);
                    AllegrexContext b = a;
                    run_time_form(static_cast<Operation>(op), a, r, n);
                    kForms[r][op][n - 1](b);
                    ASSERT_TRUE(same_bits(a, b))
                        << kOperationNames[op] << " register " << r << ", " << n << " lanes";
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvex
