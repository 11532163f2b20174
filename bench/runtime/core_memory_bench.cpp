// Fast-view loads and stores against a raw host-pointer loop over the same bytes, and the
// dispatch-path function lookup. Compare the pairs' times; nothing here asserts a time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/memory/memory.h"
#include "runtime/runtime.h"

namespace {

constexpr std::uint32_t kRamSize = 0x2000000;
constexpr std::uint32_t kBase = 0x08800000;
constexpr std::uint32_t kBytes = 256 * 1024;  // stays in cache: measures the access, not DRAM

quorvex::GuestMemory& memory() {
    static quorvex::GuestMemory instance(kRamSize);
    return instance;
}

// A checksum-and-update pass like translated code does: load, mix, store back.
void BM_RawPointerLoop(benchmark::State& state) {
    std::uint8_t* ram = memory().raw_pointer(kBase, kBytes);
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (std::uint32_t off = 0; off < kBytes; off += 4) {
            std::uint32_t value;
            std::memcpy(&value, ram + off, 4);
            sum += value;
            value ^= sum;
            std::memcpy(ram + off, &value, 4);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_RawPointerLoop);

void BM_FastViewLoop(benchmark::State& state) {
    const quorvex::AotFastView view = memory().aot_fast_view();
    for (auto _ : state) {
        std::uint32_t sum = 0;
        // Guest addresses with the cached-segment bit, as translated code sees them.
        for (std::uint32_t address = 0x40000000 | kBase; address < (0x40000000 | kBase) + kBytes;
             address += 4) {
            std::uint32_t value = view.aot_load32(address);
            sum += value;
            value ^= sum;
            view.aot_store32(address, value);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_FastViewLoop);

// Bytes show what the view's checks cost at their worst. The fast path itself is already minimal
// (one compare-and-branch on the limit, one test of slow_stores per store, no call): hoisting
// every field into registers and dropping the slow-path calls altogether runs no faster. But
// the raw loop's whole step is about one cycle, and each extra compare-and-branch per step costs
// about as much again, so this pair stays near 2x where the word pair, with four bytes a step,
// shows the same checks amortised.
void BM_RawPointerBytes(benchmark::State& state) {
    std::uint8_t* ram = memory().raw_pointer(kBase, kBytes);
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (std::uint32_t off = 0; off < kBytes; ++off) {
            sum += ram[off];
            ram[off] = static_cast<std::uint8_t>(sum);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_RawPointerBytes);

void BM_FastViewBytes(benchmark::State& state) {
    const quorvex::AotFastView view = memory().aot_fast_view();
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (std::uint32_t address = kBase; address < kBase + kBytes; ++address) {
            sum += view.aot_load8(address);
            view.aot_store8(address, static_cast<std::uint8_t>(sum));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_FastViewBytes);

// --- function lookup ------------------------------------------------------------------------

void translated(quorvex::CorpusRuntime&, quorvex::AllegrexContext&) {}

constexpr std::uint32_t kCodeBase = 0x08804000;
constexpr std::uint32_t kCodeWords = 0x40000;  // 1 MiB of guest code

quorvex::Runtime& runtime_with_code() {
    static const auto runtime = [] {
        auto r = std::make_unique<quorvex::Runtime>(kRamSize);
        for (std::uint32_t i = 0; i < kCodeWords; i += 2)
            r->register_function(kCodeBase + i * 4, translated, "recomp_unit_recomp_unit_0000");
        return r;
    }();
    return *runtime;
}

// The pcs a dispatch loop would ask for: spread over the code, cached-segment aliases included.
std::vector<std::uint32_t> dispatch_pcs() {
    std::vector<std::uint32_t> pcs;
    std::uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1664525u + 1013904223u;
        const std::uint32_t pc = kCodeBase + ((x >> 8) % kCodeWords) * 4;
        pcs.push_back((i & 1) ? pc | 0x40000000 : pc);
    }
    return pcs;
}

void BM_LookupFunction(benchmark::State& state) {
    const quorvex::Runtime& runtime = runtime_with_code();
    const std::vector<std::uint32_t> pcs = dispatch_pcs();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(runtime.lookup_function(pcs[i]));
        i = (i + 1) & (pcs.size() - 1);
    }
}
BENCHMARK(BM_LookupFunction);

// Baseline: the same pcs looked up in a standard hash map of the same registrations.
void BM_LookupHashMapBaseline(benchmark::State& state) {
    static const auto map = [] {
        std::unordered_map<std::uint32_t, quorvex::TranslatedFunction> m;
        for (std::uint32_t i = 0; i < kCodeWords; i += 2) m[kCodeBase + i * 4] = translated;
        return m;
    }();
    const std::vector<std::uint32_t> pcs = dispatch_pcs();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto it = map.find(pcs[i] & 0x1FFFFFFF);
        benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
        i = (i + 1) & (pcs.size() - 1);
    }
}
BENCHMARK(BM_LookupHashMapBaseline);

}  // namespace

namespace {

// A run's guest memory from nothing, as every start makes it, and then the part a small guest
// touches (its image and stack, a frame buffer): against the anchor, a zero-filled byte vector
// of the same size with the same bytes touched, which is what the memory was before it took its
// pages straight from the system.
constexpr std::uint32_t kTouched = 2 * 1024 * 1024;

void BM_GuestMemoryStart(benchmark::State& state) {
    for (auto _ : state) {
        quorvex::GuestMemory fresh(kRamSize);
        std::uint8_t* ram = fresh.raw_pointer(kBase, kTouched);
        for (std::uint32_t off = 0; off < kTouched; off += 4096) ram[off] = 1;
        benchmark::DoNotOptimize(ram);
    }
}
BENCHMARK(BM_GuestMemoryStart)->Unit(benchmark::kMillisecond);

void BM_ZeroFilledVectorAnchor(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint8_t> ram(kRamSize + 0x200000 + 0x4000, 0);
        for (std::uint32_t off = 0; off < kTouched; off += 4096) ram[off] = 1;
        benchmark::DoNotOptimize(ram.data());
    }
}
BENCHMARK(BM_ZeroFilledVectorAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
