// A random file header and a random sequence of "sceAtrac3plus" calls over the stub decoder:
// the first two bytes give the file's length, the file goes into guest memory (and through the
// header parser), and every further 6 bytes are one call: the function, the ID and four
// arguments drawn from guest addresses and small counts. The guest-memory error is an allowed
// answer; anything else the sanitizers or the checks catch is a finding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "app/system/guest_system.h"
#include "audio/atrac_header.h"
#include "audio/atrac_service.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "tests/audio/atrac_fixture.h"

namespace {

using quorvex::AllegrexContext;

constexpr std::uint32_t kFile = 0x08A00000;
constexpr std::uint32_t kOut = 0x08D00000;

constexpr std::string_view kNames[] = {
    "sceAtracSetDataAndGetID",
    "sceAtracSetHalfwayBufferAndGetID",
    "sceAtracSetData",
    "sceAtracGetAtracID",
    "sceAtracReleaseAtracID",
    "sceAtracDecodeData",
    "sceAtracGetRemainFrame",
    "sceAtracGetSoundSample",
    "sceAtracGetBitrate",
    "sceAtracSetLoopNum",
    "sceAtracGetLoopStatus",
    "sceAtracGetNextDecodePosition",
    "sceAtracGetStreamDataInfo",
    "sceAtracAddStreamData",
    "sceAtracGetSecondBufferInfo",
    "sceAtracGetNextSample",
    "sceAtracGetBufferInfoForResetting",
    "sceAtracResetPlayPosition",
    "sceAtracLowLevelInitDecoder",
    "sceAtracLowLevelDecode",
};

struct Harness {
    varnel::GuestSystem system{32u << 20};
    quorvex::Runtime& runtime = system.runtime();
    std::vector<std::uint32_t> nids;

    Harness() {
        varnel::Kernel& kernel = system.kernel();
        kernel.install(runtime, 0x0880F000, 0x08900000);
        kernel.start_loader_thread(runtime.cpu(), 0x08804000);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        varnel::audio::atrac_backend() = varnel::audio::testing::stub_backend(
            std::make_shared<varnel::audio::testing::StubLog>());
        varnel::HleRegistrar registrar(runtime);
        varnel::register_atrac(registrar);
        for (const std::string_view name : kNames)
            for (const auto& row : runtime.nids().all())
                if (row.module == "sceAtrac3plus" && row.name == name) nids.push_back(row.nid);
    }

    void call(std::uint32_t nid, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2,
              std::uint32_t a3, std::uint32_t t0) {
        auto& gpr = runtime.cpu().gpr;
        gpr[AllegrexContext::kA0] = a0;
        gpr[AllegrexContext::kA1] = a1;
        gpr[AllegrexContext::kA2] = a2;
        gpr[AllegrexContext::kA3] = a3;
        gpr[AllegrexContext::kT0] = t0;
        try {
            runtime.invoke_import("sceAtrac3plus", nid, runtime.cpu());
        } catch (const quorvex::Error&) {
            // An unmapped guest address: the guest's fault, answered with the memory error.
        }
    }
};

// An argument: a guest address of the file or the result area, an unmapped one, 0, or a count.
std::uint32_t argument(std::uint8_t code, std::uint32_t file_size) {
    switch (code >> 5) {
    case 0: return 0;
    case 1: return kFile + (code & 0x1F) * 4;
    case 2: return kOut + (code & 0x1F) * 8;
    case 3: return 0x00000004;
    case 4: return file_size - (code & 0x1F);
    case 5: return (code & 0x1F) * 64;
    case 6: return (code & 0x1F) * 1024;
    default: return 0xFFFFFFFFu - (code & 0x1F);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    if (size < 2) return 0;
    const std::size_t file_size = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    const std::span<const std::uint8_t> file(data + 2, file_size);
    varnel::audio::AtracHeader header;
    varnel::audio::parse_atrac_header(file.first(std::min<std::size_t>(file.size(), 4096)), header);

    quorvex::GuestMemory& memory = harness.runtime.memory();
    memory.copy_in(kFile, file);
    for (std::uint32_t id = 0; id < 6; ++id)
        harness.call(harness.nids[4], id, 0, 0, 0, 0);  // release every ID
    const auto size32 = static_cast<std::uint32_t>(file_size);
    for (std::size_t at = 2 + file_size; at + 6 <= size; at += 6) {
        const std::uint8_t* op = data + at;
        const std::uint32_t nid = harness.nids[op[0] % harness.nids.size()];
        std::uint32_t a0 = op[1] % 8;  // IDs 0..7: six slots and two past them
        std::uint32_t a1 = argument(op[2], size32);
        // The set-data calls take the file itself most of the time.
        if (op[0] % harness.nids.size() <= 1 && (op[1] & 0x80) == 0) {
            a0 = kFile;
            a1 = size32;
        }
        harness.call(nid, a0, a1, argument(op[3], size32), argument(op[4], size32),
                     argument(op[5], size32));
    }
    return 0;
}
