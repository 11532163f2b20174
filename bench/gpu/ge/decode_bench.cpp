// Fast vertex decoders against the general decoder on the same vertices in the same run (the
// general one is reached by emptying the member's table entry), as the median of the time
// ratios of the iterations, each decoding with both. Skinned runs
// print whether they skin with vectors or scalars (SKRQ_NO_SIMD_SKINNING); skinning_ratio.sh
// runs both and divides.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/paired_ratio.h"
#include "gpu/ge/vertex_decode.h"
#include "tests/gpu/ge/ge_builder.h"

namespace {

using namespace ge_test;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kVertices = 4096;

void fast_against_general(benchmark::State& state, std::uint32_t word) {
    auto memory = make_memory();
    ByteWriter w(*memory, kVerticesAt);
    for (std::uint32_t i = 0; i < kVertices * 96 / 4; ++i) w.f32(0.25f * static_cast<float>(i % 7));
    float bones[96];
    for (int i = 0; i < 96; ++i) bones[i] = (i % 4 == 0) ? 1.0f : 0.125f * static_cast<float>(i);
    const std::size_t entry = ((word >> 9) & 3) * 16 + ((word >> 5) & 3) * 4 + ((word >> 7) & 3);
    const varnel::gpu::FastVertexDecoder member = varnel::gpu::fast_vertex_decoders[entry];
    std::vector<varnel::gpu::Vertex> out;
    double fast = 0, general = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        varnel::gpu::decode_vertices(*memory, kVerticesAt, word, kVertices, out, bones);
        benchmark::DoNotOptimize(out.data());
        const auto t1 = Clock::now();
        varnel::gpu::fast_vertex_decoders[entry] = nullptr;
        varnel::gpu::decode_vertices(*memory, kVerticesAt, word, kVertices, out, bones);
        benchmark::DoNotOptimize(out.data());
        varnel::gpu::fast_vertex_decoders[entry] = member;
        const auto t2 = Clock::now();
        fast += std::chrono::duration<double>(t1 - t0).count();
        general += std::chrono::duration<double>(t2 - t1).count();
        ratios.add(std::chrono::duration<double>(t2 - t1).count(),
                   std::chrono::duration<double>(t1 - t0).count());
    }
    const double vertices = static_cast<double>(state.iterations()) * kVertices;
    state.counters["fast_Mvertices_per_s"] = vertices / fast / 1e6;
    state.counters["general_Mvertices_per_s"] = vertices / general / 1e6;
    state.counters["general_to_fast_time"] = ratios.median();
    if ((word >> 9) & 3)
        state.SetLabel(varnel::gpu::simd_skinning_enabled() ? "simd skinning" : "scalar skinning");
}

// 16-bit uv, 8888 colour, 16-bit position, through mode.
void BM_FastThroughSprite(benchmark::State& state) { fast_against_general(state, 0x80011E); }
// Float uv, float normal, float position.
void BM_FastLitFloat(benchmark::State& state) { fast_against_general(state, 0x1E3); }
// 8-bit uv, 5650 colour, 8-bit normal, 16-bit position.
void BM_FastCompact(benchmark::State& state) {
    fast_against_general(state, 0x1 | (4 << 2) | (1 << 5) | (2 << 7));
}
// Four float weights, 16-bit uv, float normal, float position.
void BM_FastSkinned4(benchmark::State& state) { fast_against_general(state, 0xC7E2); }
// Eight 8-bit weights, float normal, 16-bit position.
void BM_FastSkinned8(benchmark::State& state) {
    fast_against_general(state, (7u << 14) | (1u << 9) | (3u << 5) | (2u << 7));
}
BENCHMARK(BM_FastThroughSprite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FastLitFloat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FastCompact)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FastSkinned4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FastSkinned8)->Unit(benchmark::kMicrosecond);

}  // namespace
