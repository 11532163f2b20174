// SKRQ_TRACE_FB_TEXTURES: textures that look like framebuffers (large, or copied out of video
// memory) and textures whose bytes overlap a render target, each described once.
#include <array>
#include <cstdio>
#include <iostream>
#include <set>
#include <sstream>
#include <tuple>

#include "gpu/ge/ge_state.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

// Bounds the sets of textures already described, so that a long run neither grows them nor prints
// without end.
constexpr std::size_t traced_limit = 400;

// Counted in bits because formats 4 and 8 use half a byte a texel. Formats not listed, 0 to 2
// among them, count as 16 bits.
std::uint32_t bits_per_texel(std::uint32_t format) {
    switch (format) {
    case 3:
    case 7: return 32;
    case 4:
    case 8: return 4;
    case 5:
    case 9:
    case 10: return 8;
    default: return 16;
    }
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// The sets are static: they are shared by every FramebufferTargets and last until the program
// exits, so a texture is not described again after the targets are remade.
void FramebufferTargets::trace_framebuffer_texture(std::uint64_t frame,
                                                   const DrawCall& draw) const {
    static std::set<std::array<std::uint32_t, 4>> large;
    static std::set<std::array<std::uint32_t, 7>> inside;
    const TextureState& s = draw.texture;
    // Width and height share one word of the key: 256x128 becomes 0x01000080.
    const std::uint32_t size = std::uint32_t(s.width) << 16 | s.height;
    const char* mode = draw.through ? " through" : " transform";
    std::uint32_t source = 0, destination = 0;
    const bool copied = find_vram_copy(s.address, source, destination);
    // The insert comes last, so only textures that qualify and still fit under the limit enter the
    // set. It fails for a key already present, which is what keeps each line to one printing. By
    // size alone 256x64 qualifies and 255x127 does not.
    if ((copied || s.width > 255 || s.height > 127) && large.size() < traced_limit &&
        large.insert({s.address, s.format, size, s.buffer_width}).second) {
        std::ostringstream line;
        line << "[fbtex] frame " << frame << " large or copied texture " << hex(s.address)
             << " fmt=" << unsigned(s.format) << " " << s.width << "x" << s.height
             << " bufw=" << s.buffer_width << " swizzled=" << (s.swizzled ? 1 : 0) << " drawn to "
             << hex(draw.target.address) << mode;
        if (copied) line << " copied from VRAM " << hex(source) << " to " << hex(destination);
        std::cout << line.str() << std::endl;
    }
    const std::uint64_t start = s.address & 0x1FFFFFFF;
    // Rows are buffer_width apart, but a texture wider than that is measured by its width. Format
    // 5 at 128 rows of 512 covers 128 * 512 * 8 / 8 = 65536 bytes. The 64-bit product cannot wrap
    // as a 32-bit one could.
    const std::uint64_t end = start + std::uint64_t(s.height) *
                                          std::max<std::uint32_t>(s.buffer_width, s.width) *
                                          bits_per_texel(s.format) / 8;
    // Looser than find_texture: any overlap counts, whatever the format, stride or swizzling, so
    // the trace also shows textures which that function turns down. One texture may be described
    // for several targets.
    for (const auto& [address, t] : targets_) {
        const std::uint64_t base = address & 0x1FFFFFFF;
        const std::uint64_t limit = base + std::uint64_t(t.stride) * 272 * (t.format == 3 ? 4 : 2);
        // Both ranges exclude their end, so a texture that stops exactly where the framebuffer
        // begins does not overlap it.
        if (end <= base || start >= limit) continue;
        // The key holds the framebuffer and the target drawn to as well, so the same texture is
        // described again for a new pair of them. Vertices and blending are not in the key; the
        // line shows those of the first such draw.
        if (inside.size() > traced_limit ||
            !inside
                 .insert({s.address, s.format, s.width, s.height, s.buffer_width, address,
                          draw.target.address})
                 .second)
            continue;
        // Stands in for the first and last vertex of a draw without any, as front() and back()
        // need a vertex that is not there.
        const Vertex none;
        const Vertex& first = draw.vertices.empty() ? none : draw.vertices.front();
        const Vertex& last = draw.vertices.empty() ? none : draw.vertices.back();
        std::ostringstream line;
        // The offset is signed because a texture may begin below the framebuffer and reach into
        // it.
        line << "[fbtex] frame " << frame << " texture " << hex(s.address)
             << " fmt=" << unsigned(s.format) << " " << s.width << "x" << s.height
             << " bufw=" << s.buffer_width << " swizzled=" << (s.swizzled ? 1 : 0)
             << " filter=" << s.min_filter << "/" << s.mag_filter << " wrap=" << s.wrap_u << "/"
             << s.wrap_v << " in framebuffer " << hex(address) << " (stride=" << t.stride
             << " fmt=" << t.format << " last drawn frame " << t.snapshot_frame << ", offset "
             << std::int64_t(s.address) - std::int64_t(address) << ") drawn to "
             << hex(draw.target.address) << " fmt=" << draw.target.format << mode
             << " prim=" << unsigned(draw.prim) << " verts=" << draw.vertices.size() << " pos=("
             << first.x << "," << first.y << ")-(" << last.x << "," << last.y << ") uv=(" << first.u
             << "," << first.v << ")-(" << last.u << "," << last.v << ") uvscale=(" << s.scale_u
             << "," << s.scale_v << "," << s.offset_u << "," << s.offset_v
             << ") blend=" << (draw.blend.enabled ? 1 : 0) << " tfx=" << s.function;
        std::cout << line.str() << std::endl;
    }
}

}  // namespace varnel::gpu
