// SAS rendering against real time, the sink's mix per frame, and the allocations of the device
// callback once its scratch buffer has grown. Figures are ratios and rates; nothing asserts.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/mix_ring.h"
#include "audio/sas_core.h"
#include "runtime/memory/memory.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

constexpr std::uint32_t kSource = 0x08100000;
constexpr std::uint32_t kBlocks = 64;

// 64 looping VAG blocks of varied filters and nibbles.
void put_vag(quorvex::GuestMemory& memory) {
    std::vector<std::uint8_t> bytes(kBlocks * 16);
    std::uint32_t seed = 12345;
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
        std::uint8_t* block = &bytes[b * 16];
        block[0] = static_cast<std::uint8_t>(((b % 5) << 4) | (4 + b % 8));
        block[1] = b == 0 ? 4 : b == kBlocks - 1 ? 3 : 0;
        for (int i = 2; i < 16; ++i) {
            seed = seed * 1103515245u + 12345u;
            block[i] = static_cast<std::uint8_t>(seed >> 16);
        }
    }
    memory.copy_in(kSource, bytes);
}

void BM_SasVag32Voices(benchmark::State& state) {
    quorvex::GuestMemory memory(0x2000000);
    put_vag(memory);
    varnel::audio::SasCore core;
    core.init(256, 32, 0);
    for (std::uint32_t v = 0; v < 32; ++v) {
        core.set_voice(v, kSource, kBlocks * 16, true);
        core.set_pitch(v, 3000 + v * 97);
        core.set_volume(v, 1024, 1024);
        core.set_simple_adsr(v, 0x0A0F, 0x1FC0);
        core.key_on(v);
    }
    std::vector<std::int16_t> out(2 * 256);
    for (auto _ : state) {
        core.render(memory, out.data(), 256);
        benchmark::DoNotOptimize(out.data());
    }
    // Seconds of sound per second of rendering: the real-time factor.
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 256.0 / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SasVag32Voices);

void BM_RingMix(benchmark::State& state) {
    const auto frames = static_cast<std::uint64_t>(state.range(0));
    varnel::audio::MixRing ring;
    std::vector<std::int16_t> samples(2 * frames, 1234);
    std::uint64_t a = 0, b = 0;
    for (auto _ : state) {
        ring.mix(a, samples.data(), frames, 30000, 20000);
        ring.mix(b, samples.data(), frames, 30000, 20000);
    }
    // Seconds per mixed frame (two writers per iteration), shown in ns.
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2.0 * frames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RingMix)->Arg(256)->Arg(1024);

void BM_DeviceCallback(benchmark::State& state) {
    varnel::audio::MixRing ring;
    ring.set_device_open(true);
    ring.set_gain(0.7f);
    std::vector<std::int16_t> samples(2 * 1024, 1234);
    std::vector<std::uint8_t> stream(4096);
    std::uint64_t position = 0;
    ring.mix(position, samples.data(), 1024, 32768, 32768);
    ring.render(stream.data(), 4096);  // grows the scratch buffer once
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        ring.mix(position, samples.data(), 1024, 32768, 32768);
        ring.render(stream.data(), 4096);
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1024.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeviceCallback);

}  // namespace

// The replacements below pair malloc with free themselves; GCC takes the free in the
// replaced delete for a mismatch with operator new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Counts every allocation of the process, so the callback's can be told apart.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
