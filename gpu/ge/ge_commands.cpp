// State commands of the GE: one handler per opcode in a table, the material and lighting
// traces, block transfers and the table of ignored commands.

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "profile/env.h"
#include "gpu/ge/ge_state.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {

namespace {

struct Switches {
    bool material = env_set("TRACE_MATERIAL");
    bool lighting = env_set("TRACE_LIGHTING");
    bool fb_textures = env_set("TRACE_FB_TEXTURES");
};
const Switches& switches() {
    static const Switches s;
    return s;
}

struct Ignored {
    std::uint64_t count = 0;
    std::uint32_t first = 0;
};
std::map<std::uint32_t, Ignored>& ignored_table() {
    static std::map<std::uint32_t, Ignored> table;
    return table;
}

// opcode -> argument -> times seen.
using ValueTable = std::map<std::uint32_t, std::map<std::uint32_t, std::uint64_t>>;

float float24(std::uint32_t argument) {
    const std::uint32_t bits = argument << 8;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void trace_values(ValueTable& table, std::uint32_t opcode, std::uint32_t argument,
                  std::size_t limit, bool lighting) {
    auto& values = table[opcode];
    auto [it, inserted] = values.try_emplace(argument, 0);
    ++it->second;
    if (!inserted || values.size() > limit) return;
    if (lighting) {
        std::ostringstream text;
        text << float24(argument);
        std::printf("[lighting] cmd=0x%x value=0x%x float=%s\n", opcode, argument,
                    text.str().c_str());
    } else {
        std::printf("[material] cmd=0x%x value=0x%x\n", opcode, argument);
    }
}

bool lighting_traced(std::uint32_t op) {
    return (op >= 0x18 && op <= 0x20) || (op >= 0x50 && op <= 0x52) || (op >= 0x5D && op <= 0x9A) ||
           (op >= 0xC8 && op <= 0xD0);
}

void vram_rule(std::uint32_t& address) {
    if ((address >> 24) == 0) address += 0x04000000;
}
void set_low24(std::uint32_t& address, std::uint32_t argument) {
    address = (address & 0xFF000000u) | argument;
    vram_rule(address);
}
void set_high8(std::uint32_t& address, std::uint32_t argument) {
    address = (address & 0x00FFFFFFu) | ((argument & 0xFF0000u) << 8);
    vram_rule(address);
}

void load_affine(float* m, std::uint32_t& index, std::uint32_t argument) {
    if (index < 12) {
        m[(index % 3) + (index / 3) * 4] = float24(argument);
        m[3] = m[7] = m[11] = 0.0f;
        m[15] = 1.0f;
    }
    ++index;
}

}  // namespace

// Handlers reach the interpreter's private helpers through this friend.
struct GeCommands {
    using Handler = void (*)(GeState&, std::uint32_t opcode, std::uint32_t argument);

    static void stored(GeState&, std::uint32_t, std::uint32_t) {}

    static std::array<Handler, 256> make_table() {
        std::array<Handler, 256> t{};
        using S = GeState;
        t[0x00] = stored;
        t[0x01] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.vertex_address = g.relative_address(a);
        };
        t[0x02] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.index_address = g.relative_address(a);
        };
        t[0x10] = [](S& g, std::uint32_t, std::uint32_t a) { g.base = (a & 0x0F0000) << 8; };
        t[0x12] = [](S& g, std::uint32_t, std::uint32_t a) { g.vertex_type = a; };
        t[0x13] = [](S& g, std::uint32_t, std::uint32_t a) { g.offset = a << 8; };
        t[0x14] = stored;
        t[0x17] = [](S& g, std::uint32_t, std::uint32_t a) { g.lighting = a & 1; };
        for (std::uint32_t op = 0x18; op <= 0x1B; ++op)
            t[op] = [](S& g, std::uint32_t o, std::uint32_t a) {
                g.lights.lights[o - 0x18].enabled = a & 1;
                ++g.lighting_generation;
            };
        t[0x1D] = [](S& g, std::uint32_t, std::uint32_t a) { g.cull = a & 1; };
        t[0x1E] = [](S& g, std::uint32_t, std::uint32_t a) { g.texture.enabled = a & 1; };
        t[0x1F] = [](S& g, std::uint32_t, std::uint32_t a) { g.fog.enabled = a & 1; };
        t[0x21] = [](S& g, std::uint32_t, std::uint32_t a) { g.blend.enabled = a & 1; };
        t[0x22] = [](S& g, std::uint32_t, std::uint32_t a) { g.alpha_test.enabled = a & 1; };
        t[0x23] = [](S& g, std::uint32_t, std::uint32_t a) { g.depth.test = a & 1; };
        t[0x2A] = [](S& g, std::uint32_t, std::uint32_t a) { g.bone_index = a & 0x7F; };
        t[0x2B] = [](S& g, std::uint32_t, std::uint32_t a) {
            if (g.bone_index < 96) g.bone_matrices[g.bone_index] = float24(a);
            ++g.bone_index;
        };
        t[0x3A] = [](S& g, std::uint32_t, std::uint32_t a) { g.world_index = a & 0xF; };
        t[0x3B] = [](S& g, std::uint32_t, std::uint32_t a) {
            load_affine(g.world, g.world_index, a);
        };
        t[0x3C] = [](S& g, std::uint32_t, std::uint32_t a) { g.view_index = a & 0xF; };
        t[0x3D] = [](S& g, std::uint32_t, std::uint32_t a) {
            load_affine(g.view, g.view_index, a);
        };
        t[0x3E] = [](S& g, std::uint32_t, std::uint32_t a) { g.projection_index = a & 0xF; };
        t[0x3F] = [](S& g, std::uint32_t, std::uint32_t a) {
            if (g.projection_index < 16) g.projection[g.projection_index] = float24(a);
            ++g.projection_index;
        };
        t[0x40] = [](S& g, std::uint32_t, std::uint32_t a) { g.texgen_index = a & 0xF; };
        t[0x41] = [](S& g, std::uint32_t, std::uint32_t a) {
            load_affine(g.texgen, g.texgen_index, a);
        };
        t[0x42] = [](S& g, std::uint32_t, std::uint32_t a) { g.viewport.scale_x = float24(a); };
        t[0x43] = [](S& g, std::uint32_t, std::uint32_t a) { g.viewport.scale_y = float24(a); };
        t[0x44] = [](S& g, std::uint32_t, std::uint32_t a) { g.viewport.scale_z = float24(a); };
        t[0x45] = [](S& g, std::uint32_t, std::uint32_t a) { g.viewport.center_x = float24(a); };
        t[0x46] = [](S& g, std::uint32_t, std::uint32_t a) { g.viewport.center_y = float24(a); };
        t[0x47] = [](S& g, std::uint32_t, std::uint32_t a) { g.viewport.center_z = float24(a); };
        t[0x48] = [](S& g, std::uint32_t, std::uint32_t a) { g.texture.scale_u = float24(a); };
        t[0x49] = [](S& g, std::uint32_t, std::uint32_t a) { g.texture.scale_v = float24(a); };
        t[0x4A] = [](S& g, std::uint32_t, std::uint32_t a) { g.texture.offset_u = float24(a); };
        t[0x4B] = [](S& g, std::uint32_t, std::uint32_t a) { g.texture.offset_v = float24(a); };
        t[0x4C] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.viewport.offset_x = static_cast<float>(a & 0xFFFF) * 0.0625f;
        };
        t[0x4D] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.viewport.offset_y = static_cast<float>(a & 0xFFFF) * 0.0625f;
        };
        t[0x51] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.lights.reverse_normals = a & 1;
            ++g.material_generation;
        };
        t[0x53] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.lights.material_update = a & 7;
            ++g.material_generation;
        };
        t[0x54] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.lights.material_emissive = a & 0xFFFFFF;
            ++g.material_generation;
        };
        t[0x55] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.material_ambient = (g.material_ambient & 0xFF000000u) | a;
            ++g.material_generation;
        };
        t[0x56] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.lights.material_diffuse = a & 0xFFFFFF;
            ++g.material_generation;
        };
        t[0x57] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.lights.material_specular = a & 0xFFFFFF;
            ++g.material_generation;
        };
        t[0x58] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.material_ambient = (g.material_ambient & 0x00FFFFFFu) | ((a & 0xFF) << 24);
            ++g.material_generation;
        };
        t[0x5B] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.lights.specular_power = float24(a);
            ++g.material_generation;
        };
        t[0x5C] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.lights.ambient_color = a & 0xFFFFFF;
            ++g.lighting_generation;
        };
        t[0x5D] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.lights.ambient_alpha = a & 0xFF;
            ++g.lighting_generation;
        };
        t[0x5E] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.lights.light_mode = a & 1;
            ++g.material_generation;
        };
        for (std::uint32_t op = 0x5F; op <= 0x62; ++op)
            t[op] = [](S& g, std::uint32_t o, std::uint32_t a) {
                LightState& l = g.lights.lights[o - 0x5F];
                l.kind = a & 3;
                l.type = (a >> 8) & 3;
                ++g.lighting_generation;
            };
        for (std::uint32_t op = 0x63; op <= 0x6E; ++op)
            t[op] = [](S& g, std::uint32_t o, std::uint32_t a) {
                g.lights.lights[(o - 0x63) / 3].position[(o - 0x63) % 3] = float24(a);
                ++g.lighting_generation;
            };
        for (std::uint32_t op = 0x6F; op <= 0x7A; ++op)
            t[op] = [](S& g, std::uint32_t o, std::uint32_t a) {
                g.lights.lights[(o - 0x6F) / 3].direction[(o - 0x6F) % 3] = float24(a);
                ++g.lighting_generation;
            };
        for (std::uint32_t op = 0x7B; op <= 0x86; ++op)
            t[op] = [](S& g, std::uint32_t o, std::uint32_t a) {
                g.lights.lights[(o - 0x7B) / 3].attenuation[(o - 0x7B) % 3] = float24(a);
                ++g.lighting_generation;
            };
        for (std::uint32_t op = 0x87; op <= 0x8A; ++op)
            t[op] = [](S& g, std::uint32_t o, std::uint32_t a) {
                g.lights.lights[o - 0x87].spot_exponent = float24(a);
                ++g.lighting_generation;
            };
        for (std::uint32_t op = 0x8B; op <= 0x8E; ++op)
            t[op] = [](S& g, std::uint32_t o, std::uint32_t a) {
                g.lights.lights[o - 0x8B].spot_cutoff = float24(a);
                ++g.lighting_generation;
            };
        for (std::uint32_t op = 0x8F; op <= 0x9A; ++op)
            t[op] = [](S& g, std::uint32_t o, std::uint32_t a) {
                LightState& l = g.lights.lights[(o - 0x8F) / 3];
                std::uint32_t* colours[3] = {&l.ambient, &l.diffuse, &l.specular};
                *colours[(o - 0x8F) % 3] = a & 0xFFFFFF;
                ++g.lighting_generation;
            };
        t[0x9B] = [](S& g, std::uint32_t, std::uint32_t a) { g.cull_face = a & 1; };
        t[0x9C] = [](S& g, std::uint32_t, std::uint32_t a) { set_low24(g.target.address, a); };
        t[0x9D] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.target.stride = a & 0xFFFF;
            set_high8(g.target.address, a);
        };
        t[0x9E] = [](S& g, std::uint32_t, std::uint32_t a) {
            set_low24(g.target.depth_address, a);
        };
        t[0x9F] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.target.depth_stride = a & 0xFFFF;
            set_high8(g.target.depth_address, a);
        };
        t[0xA0] = [](S& g, std::uint32_t, std::uint32_t a) { set_low24(g.texture.address, a); };
        t[0xA8] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.texture.buffer_width = a & 0xFFFF;
            set_high8(g.texture.address, a);
        };
        t[0xB0] = [](S& g, std::uint32_t, std::uint32_t a) {
            set_low24(g.texture.clut_address, a);
        };
        t[0xB1] = [](S& g, std::uint32_t, std::uint32_t a) {
            set_high8(g.texture.clut_address, a);
        };
        for (std::uint32_t op = 0xB2; op <= 0xB5; ++op) t[op] = stored;
        t[0xB8] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.texture.width = static_cast<std::uint16_t>(1u << (a & 0xF));
            g.texture.height = static_cast<std::uint16_t>(1u << ((a >> 8) & 0xF));
        };
        t[0xC2] = [](S& g, std::uint32_t, std::uint32_t a) { g.texture.swizzled = a & 1; };
        t[0xC3] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.texture.format = static_cast<std::uint8_t>(a & 0xF);
        };
        t[0xC4] = [](S& g, std::uint32_t, std::uint32_t a) {
            const std::uint32_t blocks = (a & 0x7F) == 0x40 ? 64 : (a & 0x3F);
            if (blocks == 0) return;
            g.texture.clut_loaded_bytes = blocks * 32;
            if (g.texture.clut_loaded_bytes > g.texture.clut_max_loaded_bytes)
                g.texture.clut_max_loaded_bytes = g.texture.clut_loaded_bytes;
        };
        t[0xC5] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.texture.clut_mode = a | 0xC5000000u;
            g.texture.clut_format = a & 3;
            g.texture.clut_shift = (a >> 2) & 0x1F;
            g.texture.clut_mask = (a >> 8) & 0xFF;
            g.texture.clut_offset = (a >> 16) & 0x1F;
        };
        t[0xC6] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.texture.min_filter = a & 7;
            g.texture.mag_filter = (a >> 8) & 1;
        };
        t[0xC7] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.texture.wrap_u = a & 1;
            g.texture.wrap_v = (a >> 8) & 1;
        };
        t[0xC9] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.texture.function = a & 7;
            g.texture.use_alpha = (a >> 8) & 1;
        };
        t[0xCB] = stored;
        t[0xCD] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.fog.far = float24(a);
            ++g.lighting_generation;
        };
        t[0xCE] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.fog.distance = float24(a);
            ++g.lighting_generation;
        };
        t[0xCF] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.fog.color = a & 0xFFFFFF;
            ++g.lighting_generation;
        };
        t[0xD2] = [](S& g, std::uint32_t, std::uint32_t a) { g.target.format = a & 3; };
        t[0xD3] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.clear_mode = a & 1;
            g.clear_flags = (a >> 8) & 7;
        };
        t[0xD4] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.viewport.scissor_x1 = a & 0x3FF;
            g.viewport.scissor_y1 = (a >> 10) & 0x3FF;
        };
        t[0xD5] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.viewport.scissor_x2 = a & 0x3FF;
            g.viewport.scissor_y2 = (a >> 10) & 0x3FF;
        };
        t[0xD6] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.depth.range_min = static_cast<std::uint16_t>(a & 0xFFFF);
        };
        t[0xD7] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.depth.range_max = static_cast<std::uint16_t>(a & 0xFFFF);
        };
        t[0xDB] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.alpha_test.function = a & 7;
            g.alpha_test.reference = (a >> 8) & 0xFF;
            g.alpha_test.mask = (a >> 16) & 0xFF;
        };
        t[0xDE] = [](S& g, std::uint32_t, std::uint32_t a) { g.depth.function = a & 7; };
        t[0xDF] = [](S& g, std::uint32_t, std::uint32_t a) {
            g.blend.src = a & 0xF;
            g.blend.dst = (a >> 4) & 0xF;
            g.blend.equation = (a >> 8) & 0xF;
        };
        t[0xE0] = [](S& g, std::uint32_t, std::uint32_t a) { g.blend.fix_a = a; };
        t[0xE1] = [](S& g, std::uint32_t, std::uint32_t a) { g.blend.fix_b = a; };
        t[0xE7] = [](S& g, std::uint32_t, std::uint32_t a) { g.depth.write = (a & 1) == 0; };
        t[0xEA] = [](S& g, std::uint32_t, std::uint32_t a) { g.block_transfer(a); };
        t[0xEB] = t[0xEC] = t[0xEE] = stored;
        return t;
    }

    static const std::array<Handler, 256>& table() {
        static const std::array<Handler, 256> t = make_table();
        return t;
    }
};

void GeState::handle_command(const quorvex::GuestMemory&, std::uint32_t opcode,
                             std::uint32_t argument) {
    regs[opcode] = argument;
    const Switches& sw = switches();
    if (sw.material && opcode >= 0x53 && opcode <= 0x5C) {
        static ValueTable values;
        trace_values(values, opcode, argument, 24, false);
    }
    if (sw.lighting && lighting_traced(opcode)) {
        static ValueTable values;
        trace_values(values, opcode, argument, 16, true);
    }
    const GeCommands::Handler handler = GeCommands::table()[opcode];
    if (handler == nullptr) {
        ++ignored_count;
        trace_unhandled(opcode, argument);
        return;
    }
    handler(*this, opcode, argument);
}

void GeState::block_transfer(std::uint32_t argument) {
    BlockTransfer t;
    const auto address = [](std::uint32_t low, std::uint32_t high) {
        const std::uint32_t top = (high & 0xFF0000) << 8;
        return (low & 0xFFFFFF) | top | (top == 0 ? 0x04000000u : 0u);
    };
    t.src_address = address(regs[0xB2], regs[0xB3]);
    t.src_stride = regs[0xB3] & 0xFFFF;
    t.dst_address = address(regs[0xB4], regs[0xB5]);
    t.dst_stride = regs[0xB5] & 0xFFFF;
    t.src_x = regs[0xEB] & 0x3FF;
    t.src_y = (regs[0xEB] >> 10) & 0x3FF;
    t.dst_x = regs[0xEC] & 0x3FF;
    t.dst_y = (regs[0xEC] >> 10) & 0x3FF;
    t.width = (regs[0xEE] & 0x3FF) + 1;
    t.height = ((regs[0xEE] >> 10) & 0x3FF) + 1;
    t.bytes_per_pixel = (argument & 1) ? 4 : 2;
    if (switches().fb_textures)
        std::printf(
            "[fbtex] block transfer 0x%x (%u,%u row %u) -> 0x%x (%u,%u row %u) %ux%u x%u bytes\n",
            t.src_address, t.src_x, t.src_y, t.src_stride, t.dst_address, t.dst_x, t.dst_y,
            t.dst_stride, t.width, t.height, t.bytes_per_pixel);
    if (transfer_sink) transfer_sink(t);
}

void GeState::trace_unhandled(std::uint32_t code, std::uint32_t argument) {
    Ignored& entry = ignored_table()[code];
    if (entry.count == 0) entry.first = argument;
    ++entry.count;
    if (switches().fb_textures && entry.count <= 4)
        std::printf("[fbtex] unhandled GE command 0x%x data=0x%x\n", code, argument);
}

void GeState::report_ignored_commands() {
    const auto& table = ignored_table();
    if (table.empty()) return;
    std::printf("GE commands ignored: %zu distinct\n", table.size());
    for (const auto& [code, entry] : table)
        std::printf("  0x%x x%llu first=0x%x\n", code, static_cast<unsigned long long>(entry.count),
                    entry.first);
}

}  // namespace varnel::gpu
