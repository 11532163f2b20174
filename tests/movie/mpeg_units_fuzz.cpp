// Arbitrary ring records and packs through "sceMpeg"'s unit hand-out: the first 8 bytes set the
// ring (capacity, read and write index, packs filled, the stream's pack count, and whether the
// data address is taken from the input), the rest are the packs. The handle then asks for video
// and audio units, decodes audio and flushes, as the following bytes say. The guest-memory error
// is an allowed answer; anything the sanitizers catch is a finding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/system/guest_system.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "movie/mpeg_service.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using quorvex::AllegrexContext;

constexpr std::uint32_t kHandle = 0x08A00000;
constexpr std::uint32_t kWork = 0x08A10000;
constexpr std::uint32_t kRing = 0x08A30000;
constexpr std::uint32_t kRecord = 0x08A32000;
constexpr std::uint32_t kOut = 0x08A33000;
constexpr std::uint32_t kData = 0x08B00000;
constexpr std::uint32_t kMaxPacks = 64;

struct Harness {
    varnel::GuestSystem system{32u << 20};
    quorvex::Runtime& runtime = system.runtime();

    Harness() {
        varnel::Kernel& kernel = system.kernel();
        kernel.install(runtime, 0x0880F000, 0x08900000);
        kernel.start_loader_thread(runtime.cpu(), 0x08804000);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        varnel::HleRegistrar registrar(runtime);
        varnel::register_mpeg(registrar);
    }

    std::uint32_t nid(std::string_view name) {
        for (const auto& row : runtime.nids().all())
            if (row.module == "sceMpeg" && row.name == name) return row.nid;
        return 0;
    }

    std::uint32_t call(std::string_view name, std::uint32_t a0, std::uint32_t a1 = 0,
                       std::uint32_t a2 = 0, std::uint32_t a3 = 0, std::uint32_t t0 = 0) {
        auto& gpr = runtime.cpu().gpr;
        gpr[AllegrexContext::kA0] = a0;
        gpr[AllegrexContext::kA1] = a1;
        gpr[AllegrexContext::kA2] = a2;
        gpr[AllegrexContext::kA3] = a3;
        gpr[AllegrexContext::kT0] = t0;
        runtime.invoke_import("sceMpeg", nid(name), runtime.cpu());
        return gpr[AllegrexContext::kV0];
    }
};

std::uint32_t word_of(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t{at + i < bytes.size() ? bytes[at + i] : std::uint8_t{0}} << (8 * i);
    return value;
}

}  // namespace

// The codec library reports every broken frame on stderr; sanitizer reports still get there.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    if (size < 8) return 0;
    const std::span<const std::uint8_t> input(data, size);
    quorvex::GuestMemory& memory = harness.runtime.memory();
    const std::size_t pack_bytes = std::min<std::size_t>(size - 8, kMaxPacks * 2048);
    memory.copy_in(kData, input.subspan(8, pack_bytes));

    const std::uint32_t capacity = input[0] % (kMaxPacks + 1);
    harness.call("sceMpegRingbufferConstruct", kRing, capacity, kData, capacity * 2152, 0);
    memory.store32(kRing + 4, input[1]);
    memory.store32(kRing + 8, input[2]);
    memory.store32(kRing + 12, input[3]);
    if (input[5] & 1) memory.store32(kRing + 20, word_of(input, 8));  // any address at all
    harness.call("sceMpegCreate", kHandle, kWork, 0x10000, kRing, 512);
    // The stream's pack count, through a header as the guest gives it.
    std::uint8_t header[16] = {'P',
                               'S',
                               'M',
                               'F',
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               8,
                               0,
                               0,
                               0,
                               static_cast<std::uint8_t>(input[4] >> 3),
                               static_cast<std::uint8_t>(input[4] << 5)};
    memory.copy_in(kRecord, header);
    harness.call("sceMpegQueryStreamOffset", kHandle, kRecord, kOut);

    const std::uint8_t plan = input[6];
    for (int step = 0; step < 256; ++step) {
        try {
            const bool video = ((plan >> (step % 8)) & 1) == 0;
            const std::uint32_t result = harness.call(
                video ? "sceMpegGetAvcAu" : "sceMpegGetAtracAu", kHandle, 0, kRecord, kOut);
            if (!video && result == 0) harness.call("sceMpegAtracDecode", kHandle, 0, kOut, 0);
            if (result != 0 && step > 4) break;
            if (input[7] == step) harness.call("sceMpegFlushAllStream", kHandle);
        } catch (const quorvex::Error&) {
            break;  // the ring's data address pointed outside guest memory
        }
    }
    harness.call("sceMpegDelete", kHandle);
    return 0;
}
