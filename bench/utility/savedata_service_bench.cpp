// LOAD and SAVE of a 1 MiB keyed save through the save-data service (guest block, guest buffer,
// the service's copies and lines) against load_save / write_save alone on the same files, both
// in the same run and interleaved. The counters give each median and the median of the
// iterations' ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <streambuf>
#include <vector>

#include "app/system/guest_system.h"
#include "bench/paired_ratio.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "savedata/crypto_keys.h"
#include "savedata/save_store.h"
#include "tests/savedata/generated_keys.h"
#include "utility/savedata_service.h"

namespace {

namespace fs = std::filesystem;
using varnel::Block16;
using varnel::Bytes;
using Clock = std::chrono::steady_clock;

// The block and the buffer lie 1 MiB apart, and the block takes 1536 bytes, so filling one never
// touches the other.
constexpr std::uint32_t kBlock = 0x08A00000;
constexpr std::uint32_t kBuffer = 0x08B00000;
constexpr std::uint32_t kDataSize = 1u << 20;
constexpr Block16 kGameKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// With no buffer of its own, each character written reaches overflow, which reports success and
// drops it. The service's lines are still formatted and so still count in its time; they just
// don't reach the terminal.
struct Discard : std::streambuf {
    int overflow(int c) override { return c; }
};

// A guest system with the kernel and the save-data functions registered, driven through the same
// import path a game's calls take. The runtime reference is bound to the system, so the system
// must stay declared before it.
struct Service {
    varnel::GuestSystem system{32u << 20};
    quorvex::Runtime& runtime = system.runtime();
    std::optional<varnel::HleRegistrar> registrar;
    std::uint32_t init_start = 0;
    std::uint32_t get_status = 0;
    std::uint32_t shutdown = 0;

    explicit Service(const fs::path& root) {
        system.kernel().install(runtime, 0x0880F000, 0x08900000);
        system.kernel().start_loader_thread(runtime.cpu(), 0x08804000);
        // Fills the runtime's function table and picks out the ids of the three calls the
        // benchmark makes. This comes before the registrar is created, so the names are known by
        // the time the service registers.
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table) {
            runtime.nids().add(row.module, row.nid, row.name);
            const std::string_view name = row.name;
            if (name == "sceUtilitySavedataInitStart") init_start = row.nid;
            if (name == "sceUtilitySavedataGetStatus") get_status = row.nid;
            if (name == "sceUtilitySavedataShutdownStart") shutdown = row.nid;
        }
        registrar.emplace(runtime);
        varnel::register_savedata(*registrar, root);
    }

    // Passes one argument in register a0, as a guest call would, and then invokes the import by
    // its id.
    void call(std::uint32_t nid, std::uint32_t a0 = 0) {
        runtime.cpu().gpr[quorvex::AllegrexContext::kA0] = a0;
        runtime.invoke_import("sceUtility", nid, runtime.cpu());
    }

    // One request as a game makes it: InitStart, polls to the quit status, ShutdownStart.
    std::uint32_t request(std::uint32_t mode) {
        quorvex::GuestMemory& memory = runtime.memory();
        memory.store32(kBlock + 48, mode);
        // The size is written again for each request, so a save or load starts from the full 1 MiB
        // whatever the last request left in the field.
        memory.store32(kBlock + 124, kDataSize);
        call(init_start, kBlock);
        for (int i = 0; i < 3; ++i) call(get_status);
        call(shutdown);
        call(get_status);
        // The result word of the block; callers take 0 as success.
        return memory.load32(kBlock + 28);
    }

    // Fills the parts of the parameter block that stay the same between requests; the mode and the
    // data size are set by each request.
    void put_block() {
        quorvex::GuestMemory& memory = runtime.memory();
        // Zeroing first also ends the strings, since put copies no terminator: "BENCH0001" fills
        // offsets 60 to 68 and the zero at 69 closes it.
        memory.zero(kBlock, 1536);
        memory.store32(kBlock, 1536);
        const auto put = [&](std::uint32_t at, std::string_view text) {
            for (std::size_t i = 0; i < text.size(); ++i)
                memory.store8(at + static_cast<std::uint32_t>(i),
                              static_cast<std::uint8_t>(text[i]));
        };
        put(kBlock + 60, "BENCH0001");
        put(kBlock + 76, "SVC");
        put(kBlock + 100, "DATA.BIN");
        put(kBlock + 128, "Benchmark");
        memory.store32(kBlock + 116, kBuffer);
        memory.store32(kBlock + 120, kDataSize + 64);
        // The 16 key bytes end at offset 1516, inside the 1536 the block declares.
        memory.copy_in(kBlock + 1500, kGameKey);
        // A fixed seed gives the same data on each run. Each step keeps the low 32 bits of the
        // generator's 64 and fills one word, 262144 words in all.
        std::mt19937_64 rng(2);
        for (std::uint32_t i = 0; i < kDataSize; i += 4) memory.store32(kBuffer + i, rng());
    }
};

void BM_SavedataService(benchmark::State& state) {
    static Discard sink;
    // The old buffer is kept so that the end of the function can put it back.
    std::streambuf* const old = std::cerr.rdbuf(&sink);
    varnel::install_key_store(savedata_test::generated_key_set(3));
    // On the build folder's disk, as the store's own benchmark.
    const fs::path root = fs::path(SKRQ_BINARY_DIR) / "bench-service-saves";
    fs::remove_all(root);
    Service service(root);
    service.put_block();
    const bool load = state.range(0) != 0;

    // The same game, file name and key as in the guest block, but the directory part is "DIR" and
    // not "SVC", so the two sides never write over each other's save.
    const varnel::savedata::SaveFiles direct{"BENCH0001", "DIR", "DATA.BIN", kGameKey};
    varnel::savedata::SaveContents contents;
    contents.data.resize(kDataSize);
    // Takes the data from the guest buffer, so the direct store writes the same bytes as the
    // service.
    service.runtime.memory().copy_out(kBuffer, contents.data);
    contents.title = "Benchmark";
    std::string error;
    // Mode 3 saves and mode 2 loads. Both saves are written once up front, so a load has a file to
    // read and each timed save replaces an existing one.
    if (service.request(3) != 0 || !varnel::savedata::write_save(root, direct, contents, error))
        state.SkipWithError("first write failed");

    std::vector<double> ours;
    std::vector<double> store;
    quorvex::bench::PairedRatios ratios;
    // Each iteration times the service and then the store alone, one right after the other, and
    // adds their ratio; the samples gather over all iterations.
    for (auto _ : state) {
        auto start = Clock::now();
        if (service.request(load ? 2 : 3) != 0) state.SkipWithError("service request failed");
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        if (load) {
            const auto result = varnel::savedata::load_save(root, direct);
            benchmark::DoNotOptimize(result.contents.data.data());
            if (result.status != 0) state.SkipWithError("load failed");
        } else if (!varnel::savedata::write_save(root, direct, contents, error)) {
            state.SkipWithError(error.c_str());
        }
        store.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ratios.add(ours.back(), store.back());
    }
    state.counters["service_median_ms"] = quorvex::bench::median_of(ours);
    state.counters["store_median_ms"] = quorvex::bench::median_of(store);
    state.counters["ratio_to_store"] = ratios.median();
    // The saves go while the folder name is at hand, then the key store and the error stream
    // return to how they were for the next benchmark.
    fs::remove_all(root);
    varnel::remove_key_store();
    std::cerr.rdbuf(old);
}
// Real time is reported, since file work spends part of its time waiting and not computing.
BENCHMARK(BM_SavedataService)
    ->ArgNames({"load"})
    ->Arg(1)
    ->Arg(0)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
