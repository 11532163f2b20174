// The ATRAC decoder and service: real-decoder frames per second against real time, and
// "sceAtracDecodeData" calls per second over the stub decoder (the service's own overhead)
// against a target of one million. Figures are rates and ratios; nothing asserts.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "app/system/guest_system.h"
#include "audio/atrac_decoder.h"
#include "audio/atrac_header.h"
#include "audio/atrac_service.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "tests/audio/atrac_fixture.h"

namespace {

using quorvex::AllegrexContext;
using varnel::audio::testing::atrac_file;

// Frames that one second of 44.1 kHz sound takes at 1024 samples a frame, about 43.07.
constexpr double kFramesPerSecondOfMusic = 44100.0 / 1024.0;

// Decodes straight through AtracDecoder, with no guest system or service, so the backend that the
// stub benchmark swaps has no part in this figure.
void BM_AtracRealDecoderFrames(benchmark::State& state) {
    const std::vector<std::uint8_t> file = atrac_file("real_stereo.wav");
    varnel::audio::AtracHeader header;
    if (varnel::audio::parse_atrac_header(file, header) != 0) {
        state.SkipWithError("real_stereo.wav missing: build the atrac_fixtures target");
        return;
    }
    varnel::audio::AtracDecoder decoder;
    decoder.open(header.codec, header.channels, header.block_align, header.extradata);
    // Whole blocks only: 1000 data bytes in blocks of 376 give 2 frames, and the last 248 bytes
    // are never decoded.
    const std::uint32_t frames = header.data_size / header.block_align;
    // Room for 1024 samples in each of two channels.
    std::array<std::int16_t, 2048> out{};
    std::uint32_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            decoder.decode(std::span(file).subspan(header.data_offset + frame * header.block_align,
                                                   header.block_align),
                           out));
        // Wraps to the first block so that any number of iterations stays inside the file; the
        // decoder is not reopened at the wrap.
        frame = (frame + 1) % frames;
    }
    const double rate = static_cast<double>(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(rate, benchmark::Counter::kIsRate);
    // kIsRate divides by the elapsed time, so 4307 frames in a second show as about 100.
    state.counters["x_realtime"] =
        benchmark::Counter(rate / kFramesPerSecondOfMusic, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AtracRealDecoderFrames);

void BM_AtracDecodeDataStub(benchmark::State& state) {
    varnel::GuestSystem system{32u << 20};
    quorvex::Runtime& runtime = system.runtime();
    system.kernel().install(runtime, 0x0880F000, 0x08900000);
    system.kernel().start_loader_thread(runtime.cpu(), 0x08804000);
    // The name lookups below search this table, so it has to be filled before them.
    for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
        runtime.nids().add(row.module, row.nid, row.name);
    // The backend is reached through a reference and outlives this function, so both ways out from
    // here put the real one back.
    varnel::audio::atrac_backend() =
        varnel::audio::testing::stub_backend(std::make_shared<varnel::audio::testing::StubLog>());
    varnel::HleRegistrar registrar(runtime);
    varnel::register_atrac(registrar);
    // A linear search that gives 0 for an unknown name; it runs before the timed loop, so its cost
    // is not measured.
    const auto nid = [&](std::string_view name) {
        for (const auto& row : runtime.nids().all())
            if (row.module == "sceAtrac3plus" && row.name == name) return row.nid;
        return 0u;
    };
    const std::uint32_t decode = nid("sceAtracDecodeData");
    const std::uint32_t reset = nid("sceAtracResetPlayPosition");
    auto& gpr = runtime.cpu().gpr;
    // Calls an import as a guest would: arguments in a0 to a3 and t0, result in v0. All five
    // registers are written anew each time, as v0 and the rest are shared with the handler.
    const auto call = [&](std::uint32_t function, std::uint32_t a0, std::uint32_t a1,
                          std::uint32_t a2, std::uint32_t a3, std::uint32_t t0) {
        gpr[AllegrexContext::kA0] = a0;
        gpr[AllegrexContext::kA1] = a1;
        gpr[AllegrexContext::kA2] = a2;
        gpr[AllegrexContext::kA3] = a3;
        gpr[AllegrexContext::kT0] = t0;
        runtime.invoke_import("sceAtrac3plus", function, runtime.cpu());
        return gpr[AllegrexContext::kV0];
    };

    const std::vector<std::uint8_t> file = atrac_file("index_at3.wav");
    // The file has 2 MiB before the PCM buffer begins, and that has 1 MiB before the result words.
    constexpr std::uint32_t kFile = 0x08A00000;
    constexpr std::uint32_t kPcm = 0x08C00000;
    constexpr std::uint32_t kOut = 0x08D00000;
    runtime.memory().copy_in(kFile, file);
    const std::uint32_t id = call(nid("sceAtracSetDataAndGetID"), kFile,
                                  static_cast<std::uint32_t>(file.size()), 0, 0, 0);
    // The id is unsigned, so a negative error code also lands here: -1 reads as 0xFFFFFFFF.
    if (file.empty() || id >= 6) {
        state.SkipWithError("index_at3.wav missing: build the atrac_fixtures target");
        varnel::audio::atrac_backend() = varnel::audio::real_atrac_backend();
        return;
    }
    for (auto _ : state) {
        // Any nonzero result rewinds to position 0 so the loop can go on; the reset's time is
        // measured, but the iteration still counts as one call.
        if (call(decode, id, kPcm, kOut, kOut + 4, kOut + 8) != 0) call(reset, id, 0, 0, 0, 0);
    }
    const double calls = static_cast<double>(state.iterations());
    state.counters["calls_per_s"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
    state.counters["x_target_1M"] = benchmark::Counter(calls / 1e6, benchmark::Counter::kIsRate);
    varnel::audio::atrac_backend() = varnel::audio::real_atrac_backend();
}
BENCHMARK(BM_AtracDecodeDataStub);

}  // namespace
