// execute over state commands against a plain read of the same words (ratio), and the vertex
// decoder (fast members where they apply) in vertices per second for a through sprite, a lit float
// vertex and a 4-weight skinned vertex.

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/paired_ratio.h"
#include "gpu/ge/ge_state.h"
#include "gpu/ge/vertex_decode.h"
#include "tests/gpu/ge/ge_builder.h"

namespace {

using namespace ge_test;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kCommands = 100000;

void BM_ExecuteStateCommands(benchmark::State& state) {
    auto memory = make_memory();
    ListBuilder list(*memory);
    // A mix of the commands games repeat most: colours, blending, depth, matrices, viewport.
    using varnel::gpu::GeCommand;
    const GeCommand mix[] = {GeCommand::blend_fix_a,      GeCommand::blend_mode,
                             GeCommand::blend_enable,     GeCommand::depth_test,
                             GeCommand::world_data,       GeCommand::viewport_scale_x,
                             GeCommand::material_ambient, GeCommand::texture_function};
    for (std::uint32_t i = 0; i < kCommands; ++i) list.cmd(mix[i % 8], i & 0xFFFF);
    list.end();
    varnel::gpu::GeState ge;
    bool end = false;
    double ge_seconds = 0, read_seconds = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ge.execute(*memory, kListAt, 0, end);
        const auto t1 = Clock::now();
        // The baseline: the same words read and summed through the same memory.
        const std::uint8_t* words = memory->raw_pointer(kListAt, 4ull * kCommands);
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < kCommands; ++i) {
            std::uint32_t w;
            std::memcpy(&w, words + 4 * i, 4);
            sum += w;
        }
        benchmark::DoNotOptimize(sum);
        const auto t2 = Clock::now();
        ge_seconds += std::chrono::duration<double>(t1 - t0).count();
        read_seconds += std::chrono::duration<double>(t2 - t1).count();
        ratios.add(std::chrono::duration<double>(t1 - t0).count(),
                   std::chrono::duration<double>(t2 - t1).count());
    }
    const double commands = static_cast<double>(state.iterations()) * kCommands;
    state.counters["ge_Mcmd_per_s"] = commands / ge_seconds / 1e6;
    state.counters["read_Mwords_per_s"] = commands / read_seconds / 1e6;
    state.counters["ge_to_read_time"] = ratios.median();
}
BENCHMARK(BM_ExecuteStateCommands)->Unit(benchmark::kMicrosecond);

constexpr std::uint32_t kVertices = 4096;

void decode(benchmark::State& state, std::uint32_t word) {
    auto memory = make_memory();
    ByteWriter w(*memory, kVerticesAt);
    for (std::uint32_t i = 0; i < kVertices * 96 / 4; ++i) w.f32(0.25f * static_cast<float>(i % 7));
    float bones[96];
    for (int i = 0; i < 96; ++i) bones[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    std::vector<varnel::gpu::Vertex> out;
    for (auto _ : state) {
        varnel::gpu::decode_vertices(*memory, kVerticesAt, word, kVertices, out, bones);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["Mvertices_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kVertices / 1e6, benchmark::Counter::kIsRate);
}

// 16-bit uv, 8888 colour, 16-bit position, through mode.
void BM_DecodeThroughSprite(benchmark::State& state) { decode(state, 0x80011E); }
// Float uv, float normal, float position.
void BM_DecodeLitFloat(benchmark::State& state) { decode(state, 0x1E3); }
// Four float weights, 16-bit uv, float normal, float position.
void BM_DecodeSkinned4(benchmark::State& state) { decode(state, 0xC7E2); }
BENCHMARK(BM_DecodeThroughSprite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLitFloat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeSkinned4)->Unit(benchmark::kMicrosecond);

}  // namespace
