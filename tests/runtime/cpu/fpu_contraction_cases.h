#pragma once
// Inputs whose results change when a multiply and the following add are fused: the product of
// a = 1 + 2^-12 with itself is 1 + 2^-11 + 2^-24, which rounds to 1 + 2^-11 on its own but
// survives inside a fused multiply-add. Compiled into the test with the project's flags and into
// a probe with contraction forced on, so the test can show that the flags matter.

#include <array>
#include <bit>
#include <cstdint>

#include "runtime/cpu/fpu.h"
#include "runtime/cpu/vfpu/vfpu.h"

namespace quorvex::contraction {

inline constexpr unsigned kCaseCount = 5;
inline constexpr unsigned kPlainStatementsCase = 4;
inline constexpr const char* kCaseNames[kCaseCount] = {"vdot", "vmmul", "vtfm2", "FPU helpers",
                                                       "plain statements"};

// Console bits: each case cancels exactly to +0 when every product is rounded on its own.
inline std::array<std::uint32_t, kCaseCount> compute_cases() {
    const float a = std::bit_cast<float>(0x3F800800u);  // 1 + 2^-12
    std::array<std::uint32_t, kCaseCount> out{};
    AllegrexContext ctx;
    ctx.vfpu_ctrl[AllegrexContext::kPfxs] = ctx.vfpu_ctrl[AllegrexContext::kPfxt] = 0xE4;
    const auto set = [&](unsigned reg, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        ctx.write_vfpu_vector(v, reg, 4);
    };
    set(0, a, a, 0.0f, 0.0f);
    set(4, -a, a, 0.0f, 0.0f);
    execute_vfpu_vdot(ctx, 16, 0, 4, 2);  // -a*a + a*a
    out[0] = ctx.vpr[AllegrexContext::vfpu_scalar_index(16)];

    // vmmul: one lane of the product is the same cancelling sum.
    set(32, a, a, 0.0f, 0.0f);
    set(33, -a, a, 0.0f, 0.0f);
    execute_vfpu_vmmul(ctx, 40, 32, 32, 2);
    out[1] = ctx.vpr[AllegrexContext::vfpu_vector_lane_index(41, 2, 0)];

    // vtfm2 with the same rows.
    execute_vfpu_vtfm(ctx, 44, 32, 32, 2, 2);
    out[2] = ctx.vpr[AllegrexContext::vfpu_vector_lane_index(44, 2, 1)];

    // The FPU helpers: mul.s, mul.s, add.s. Operands come through volatiles so that the
    // compiler cannot see that they are equal.
    const volatile float in[3] = {a, -a, a};
    const float f4 = in[0], f5 = in[1], f6 = in[2];
    out[3] = std::bit_cast<std::uint32_t>(fpu_add_s(fpu_mul_s(f4, f5), fpu_mul_s(f6, f4)));

    // Plain statements, as translated code writes mul.s, mul.s, add.s: only the build flags keep
    // the compiler from fusing the second product into the add.
    const volatile float again[3] = {a, -a, a};
    const float f1 = again[0] * again[1];
    const float f2 = again[2] * again[0];
    out[kPlainStatementsCase] = std::bit_cast<std::uint32_t>(f1 + f2);
    return out;
}

}  // namespace quorvex::contraction
