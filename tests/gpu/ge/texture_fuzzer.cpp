// Random texture states (any format byte, sizes, strides, swizzle, addresses near region ends)
// through decoding, snapshots and keys. Only guest memory errors may leave a decode.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu/ge/texture_decode.h"
#include "runtime/base/error.h"
#include "tests/gpu/ge/ge_builder.h"

namespace {

using namespace ge_test;

quorvex::GuestMemory& memory() {
    static const std::unique_ptr<quorvex::GuestMemory> m = make_memory();
    return *m;
}

// Addresses close to the ends of RAM, VRAM and the scratchpad, or anywhere.
std::uint32_t pick_address(std::uint8_t kind, std::uint32_t near) {
    const std::uint32_t ends[] = {kRam + kRamSize, quorvex::GuestMemory::kVramBase + 0x200000,
                                  quorvex::GuestMemory::kScratchpadBase + 0x4000, kRam};
    if (kind >= 4) return near;
    return ends[kind] - (near & 0xFFFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    struct Header {
        std::uint8_t format, kind, clut_kind, flags;
        std::uint16_t width, height;
        std::uint32_t buffer_width, address, clut_address, clut_mode;
    } h{};
    if (size < sizeof h) return 0;
    std::memcpy(&h, data, sizeof h);
    quorvex::GuestMemory& m = memory();
    const std::size_t payload = std::min<std::size_t>(size - sizeof h, 1 << 16);
    m.copy_in(kRam + 0x10000, {data + sizeof h, payload});

    varnel::gpu::TextureState s;
    s.format = h.format;
    s.width = h.width % 1100;
    s.height = h.height % 1100;
    s.buffer_width = h.flags & 2 ? h.buffer_width : h.buffer_width & 0x7FF;
    s.swizzled = h.flags & 1;
    s.address = pick_address(h.kind % 6, h.address);
    s.clut_address = pick_address(h.clut_kind % 6, h.clut_address);
    s.clut_format = h.clut_mode & 3;
    s.clut_shift = (h.clut_mode >> 2) & 0x1F;
    s.clut_mask = (h.clut_mode >> 8) & 0xFF;
    s.clut_offset = (h.clut_mode >> 16) & 0x1F;

    std::vector<std::uint32_t> out;
    try {
        if (varnel::gpu::decode_texture(m, s, out) && out.size() != std::size_t{s.width} * s.height)
            __builtin_trap();
    } catch (const quorvex::Error&) {
        // An unmapped CLUT entry raises, as the runtime's memory does.
    }
    varnel::gpu::TextureSnapshot snap;
    if (varnel::gpu::snapshot_texture(m, s, snap)) {
        varnel::gpu::decode_snapshot(snap, out);
        if (out.size() != std::size_t{s.width} * s.height) __builtin_trap();
    }
    volatile std::uint64_t key = varnel::gpu::texture_key(m, s);
    (void)key;
    return 0;
}
