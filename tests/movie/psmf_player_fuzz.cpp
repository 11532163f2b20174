// Arbitrary movie bytes through "scePsmfPlayer": the input is the movie file on the memory
// stick; the player reads its header, starts, and plays it frame by frame (pictures, audio
// blocks, updates, the clock stepped a frame each time) until it finishes or a bound is
// reached. Anything the sanitizers catch is a finding.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/system/guest_system.h"
#include "hle/io/file_io.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "movie/psmf_player.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using quorvex::AllegrexContext;

// The areas lie apart in guest RAM, except that kRecord serves both Create and Start, one after
// the other.
constexpr std::uint32_t kPlayer = 0x08A00000;
constexpr std::uint32_t kRecord = 0x08A00100;
constexpr std::uint32_t kPath = 0x08A00200;
constexpr std::uint32_t kVideo = 0x08A00300;
constexpr std::uint32_t kAudio = 0x08A01000;
constexpr std::uint32_t kFrame = 0x08B00000;

// One guest system is built once and serves every input, so whatever an input leaves behind in the
// guest is still there for the next one.
struct Harness {
    // The process id keeps fuzzing processes that run side by side from overwriting each other's
    // movie file.
    std::filesystem::path stick =
        std::filesystem::temp_directory_path() / ("psmf_player_fuzz_" + std::to_string(getpid()));
    varnel::GuestSystem* system = nullptr;  // lives as long as the process

    Harness() {
        setenv("SKRQ_NO_RENDER", "1", 1);  // the clock is stepped, not paced
        std::filesystem::create_directories(stick);
        system = new varnel::GuestSystem{32u << 20};
        quorvex::Runtime& runtime = system->runtime();
        varnel::Kernel& kernel = system->kernel();
        kernel.install(runtime, 0x0880F000, 0x08900000);
        kernel.start_loader_thread(runtime.cpu(), 0x08804000);
        // call() finds a function's number by its name in this registry, so the rows must be added
        // before the first call.
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        varnel::HleRegistrar registrar(runtime);
        varnel::register_io(registrar, "", stick.string());
        varnel::register_psmfplayer(registrar);
        const std::string path = "ms0:/fuzz.psmf";
        // The loop runs one step past the last character to store the terminating zero.
        for (std::size_t i = 0; i <= path.size(); ++i)
            runtime.memory().store8(kPath + static_cast<std::uint32_t>(i),
                                    i < path.size() ? static_cast<std::uint8_t>(path[i]) : 0);
    }

    // Calls a player function as the guest would: arguments in registers, result from V0.
    // Arguments left out are passed as 0, so nothing remains in them from the call before. A name
    // missing from the registry leaves the number at 0.
    std::uint32_t call(std::string_view name, std::uint32_t a0, std::uint32_t a1 = 0,
                       std::uint32_t a2 = 0) {
        quorvex::Runtime& runtime = system->runtime();
        std::uint32_t nid = 0;
        for (const auto& row : runtime.nids().all())
            if (row.module == "scePsmfPlayer" && row.name == name) nid = row.nid;
        auto& gpr = runtime.cpu().gpr;
        gpr[AllegrexContext::kA0] = a0;
        gpr[AllegrexContext::kA1] = a1;
        gpr[AllegrexContext::kA2] = a2;
        runtime.invoke_import("scePsmfPlayer", nid, runtime.cpu());
        return gpr[AllegrexContext::kV0];
    }
};

}  // namespace

// The codec library reports every broken frame on stderr; sanitizer reports still get there.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    {
        // The inner scope closes the stream, and so flushes the file, before the player opens it.
        // Truncating matters too: the tail of a longer earlier input would otherwise follow this
        // one.
        std::ofstream out(harness.stick / "fuzz.psmf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    quorvex::GuestMemory& memory = harness.system->runtime().memory();
    varnel::Kernel& kernel = harness.system->kernel();
    memory.store32(kRecord + 4, 0x285800);
    memory.store32(kRecord + 8, 0x17);
    harness.call("scePsmfPlayerCreate", kPlayer, kRecord);
    // A file the player refuses skips playback and goes straight to Delete.
    if (harness.call("scePsmfPlayerSetPsmf", kPlayer, kPath) == 0) {
        // Start reads the same record, with the stream number at offset 4. The buffer size stored
        // there for Create would be taken as a stream number, so all 24 bytes are cleared.
        for (std::uint32_t i = 0; i < 24; i += 4) memory.store32(kRecord + i, 0);
        harness.call("scePsmfPlayerStart", kPlayer, kRecord, 0);
        // 200 frames are about 6.7 seconds of virtual time, which bounds an input that never
        // reaches the finished state, 512.
        for (int frame = 0; frame < 200; ++frame) {
            memory.store32(kVideo, 512);
            memory.store32(kVideo + 4, kFrame);
            harness.call("scePsmfPlayerGetVideoData", kPlayer, kVideo);
            harness.call("scePsmfPlayerGetAudioData", kPlayer, kAudio);
            harness.call("scePsmfPlayerUpdate", kPlayer);
            if (harness.call("scePsmfPlayerGetCurrentStatus", kPlayer) == 512) break;
            // 33367 microseconds are one frame, 3003 ticks of a 90 kHz clock.
            kernel.advance_clock(kernel.now_us() + 33367);
        }
    }
    // Reached on every path, because the next input creates its player at the same address.
    harness.call("scePsmfPlayerDelete", kPlayer);
    return 0;
}
