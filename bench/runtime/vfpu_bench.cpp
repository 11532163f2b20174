// ns per operation of vdot.q and vmmul.q with identity prefixes. The baselines are the same
// arithmetic as plain host loops over float arrays, so the ratio shows what the guest rules
// (register addressing, prefix checks, the destination write, pinned NaN results) cost.

#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "runtime/cpu/vfpu/vfpu.h"

namespace {

using quorvex::AllegrexContext;

// Fills all 128 registers with a repeating cycle of seven values from 1.0 to 2.5, each exact in a
// float; register 9, for instance, gets 1 + 2 * 0.25 = 1.5.
AllegrexContext make_context() {
    AllegrexContext ctx;
    for (unsigned i = 0; i < 128; ++i)
        ctx.vpr[i] = quorvex::float_bits(1.0f + static_cast<float>(i % 7) * 0.25f);
    quorvex::eat_vfpu_prefixes(ctx);
    return ctx;
}

// vdot.q S400 (register 16), C000 (0), C100 (4); vmmul.q M800 (8), M000 (0), M100 (4).
constexpr std::uint32_t kVdotQ = (25u << 26) | (1u << 23) | (4u << 16) | (0u << 8) | 16u | 0x8080u;
// 0x8080 sets bits 7 and 15, the two size bits that together select the quad form. The low byte
// also carries the destination, so the whole word is 0xF0048088.
constexpr std::uint32_t kVmmulQ = (60u << 26) | (4u << 16) | (0u << 8) | 8u | 0x8080u;

void BM_BaselineHostDot4(benchmark::State& state) {
    std::array<float, 8> v{};
    for (unsigned i = 0; i < 8; ++i) v[i] = 1.0f + static_cast<float>(i) * 0.25f;
    float out = 0;
    for (auto _ : state) {
        // Makes the compiler treat the inputs as unknown; otherwise it could fold the sum to its
        // constant, 13.375.
        benchmark::DoNotOptimize(v);
        out = v[0] * v[4] + v[1] * v[5] + v[2] * v[6] + v[3] * v[7];
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BaselineHostDot4);

// The context is built once, outside the timing. Destinations differ from sources, so every
// iteration reads the same inputs.
template <typename Operation>
void run_operation(benchmark::State& state, Operation operation) {
    AllegrexContext ctx = make_context();
    for (auto _ : state) {
        operation(ctx);
        benchmark::DoNotOptimize(ctx);
    }
}

// The step is looked up before the loop, so only its call is timed. `kind` and `word` must
// describe the same instruction; nothing here checks that.
void run_step(benchmark::State& state, std::uint32_t kind, std::uint32_t word) {
    const quorvex::CoprocessorStep step = quorvex::coprocessor_step(kind);
    run_operation(state, [&](AllegrexContext& ctx) { benchmark::DoNotOptimize(step(ctx, word)); });
}

void BM_VdotQ(benchmark::State& state) {
    run_operation(state,
                  [](AllegrexContext& ctx) { quorvex::execute_vfpu_vdot(ctx, 16, 0, 4, 4); });
}
BENCHMARK(BM_VdotQ);

void BM_VdotQCompileTime(benchmark::State& state) {
    // Same registers and size as BM_VdotQ, but as template arguments, known at compile time.
    run_operation(state,
                  [](AllegrexContext& ctx) { quorvex::execute_vfpu_vdot_ct<16, 0, 4, 4>(ctx); });
}
BENCHMARK(BM_VdotQCompileTime);

void BM_VdotQInterpreterStep(benchmark::State& state) { run_step(state, 139, kVdotQ); }
BENCHMARK(BM_VdotQInterpreterStep);

void BM_BaselineHostMatMul4(benchmark::State& state) {
    std::array<float, 16> a{}, b{}, d{};
    for (unsigned i = 0; i < 16; ++i) a[i] = b[i] = 1.0f + static_cast<float>(i % 7) * 0.25f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        for (unsigned i = 0; i < 4; ++i)
            for (unsigned j = 0; j < 4; ++j) {
                float x = 0.0f;
                // Row j of a times row i of b: d[1] takes a[4..7] and b[0..3], giving 10.3125.
                for (unsigned k = 0; k < 4; ++k) x += a[j * 4 + k] * b[i * 4 + k];
                d[i * 4 + j] = x;
            }
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_BaselineHostMatMul4);

void BM_VmmulQ(benchmark::State& state) {
    run_operation(state,
                  [](AllegrexContext& ctx) { quorvex::execute_vfpu_vmmul(ctx, 8, 0, 4, 4); });
}
BENCHMARK(BM_VmmulQ);

void BM_VmmulQInterpreterStep(benchmark::State& state) { run_step(state, 146, kVmmulQ); }
BENCHMARK(BM_VmmulQInterpreterStep);

}  // namespace
