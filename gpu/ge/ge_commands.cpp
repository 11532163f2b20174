// State commands of the GE: a named handler bound to each command of the table, the material and
// lighting traces, block transfers and the table of ignored commands.

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "gpu/ge/ge_state.h"
#include "profile/env.h"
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

// The light enables to dithering, shading up to the material commands, the lights from the
// ambient alpha on, and the block from the texture level to the slope with the fog.
bool lighting_traced(std::uint32_t op) {
    using C = GeCommand;
    return ge_within(op, C::light0_enable, C::dither_enable) ||
           (op >= ge_number(C::shade_mode) && op < ge_number(C::material_update)) ||
           ge_within(op, C::ambient_alpha, C::light3_specular) ||
           ge_within(op, C::texture_level, C::texture_slope);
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

// The handlers, one per command or per family of numbered commands (lights, matrix words), each
// bound to its rows below; they reach the interpreter's private helpers through this friend.
struct GeCommands {
    using Handler = void (*)(GeState&, std::uint32_t number, std::uint32_t argument);
    using S = GeState;
    using C = GeCommand;
    using U = std::uint32_t;

    // The register file already holds the argument; a later command reads it.
    static void stored(S&, U, U) {}

    static void vertex_address(S& g, U, U a) { g.vertex_address = g.relative_address(a); }
    static void index_address(S& g, U, U a) { g.index_address = g.relative_address(a); }
    static void base(S& g, U, U a) { g.base = (a & 0x0F0000) << 8; }
    static void vertex_type(S& g, U, U a) { g.vertex_type = a; }
    static void offset(S& g, U, U a) { g.offset = a << 8; }

    static void lighting_enable(S& g, U, U a) { g.lighting = a & 1; }
    static void light_enable(S& g, U o, U a) {
        g.lights.lights[o - ge_number(C::light0_enable)].enabled = a & 1;
        ++g.lighting_generation;
    }
    static void cull_enable(S& g, U, U a) { g.cull = a & 1; }
    static void texture_enable(S& g, U, U a) { g.texture.enabled = a & 1; }
    static void fog_enable(S& g, U, U a) { g.fog.enabled = a & 1; }
    static void blend_enable(S& g, U, U a) { g.blend.enabled = a & 1; }
    static void alpha_test_enable(S& g, U, U a) { g.alpha_test.enabled = a & 1; }
    static void depth_test_enable(S& g, U, U a) { g.depth.test = a & 1; }

    static void bone_select(S& g, U, U a) { g.bone_index = a & 0x7F; }
    static void bone_data(S& g, U, U a) {
        if (g.bone_index < 96) g.bone_matrices[g.bone_index] = float24(a);
        ++g.bone_index;
    }
    static void world_select(S& g, U, U a) { g.world_index = a & 0xF; }
    static void world_data(S& g, U, U a) { load_affine(g.world, g.world_index, a); }
    static void view_select(S& g, U, U a) { g.view_index = a & 0xF; }
    static void view_data(S& g, U, U a) { load_affine(g.view, g.view_index, a); }
    static void projection_select(S& g, U, U a) { g.projection_index = a & 0xF; }
    static void projection_data(S& g, U, U a) {
        if (g.projection_index < 16) g.projection[g.projection_index] = float24(a);
        ++g.projection_index;
    }
    static void texgen_select(S& g, U, U a) { g.texgen_index = a & 0xF; }
    static void texgen_data(S& g, U, U a) { load_affine(g.texgen, g.texgen_index, a); }

    static void viewport_scale_x(S& g, U, U a) { g.viewport.scale_x = float24(a); }
    static void viewport_scale_y(S& g, U, U a) { g.viewport.scale_y = float24(a); }
    static void viewport_scale_z(S& g, U, U a) { g.viewport.scale_z = float24(a); }
    static void viewport_center_x(S& g, U, U a) { g.viewport.center_x = float24(a); }
    static void viewport_center_y(S& g, U, U a) { g.viewport.center_y = float24(a); }
    static void viewport_center_z(S& g, U, U a) { g.viewport.center_z = float24(a); }
    static void texture_scale_u(S& g, U, U a) { g.texture.scale_u = float24(a); }
    static void texture_scale_v(S& g, U, U a) { g.texture.scale_v = float24(a); }
    static void texture_offset_u(S& g, U, U a) { g.texture.offset_u = float24(a); }
    static void texture_offset_v(S& g, U, U a) { g.texture.offset_v = float24(a); }
    static void screen_offset_x(S& g, U, U a) {
        g.viewport.offset_x = static_cast<float>(a & 0xFFFF) * 0.0625f;
    }
    static void screen_offset_y(S& g, U, U a) {
        g.viewport.offset_y = static_cast<float>(a & 0xFFFF) * 0.0625f;
    }

    static void reverse_normals(S& g, U, U a) {
        g.lights.reverse_normals = a & 1;
        ++g.material_generation;
    }
    static void material_update(S& g, U, U a) {
        g.lights.material_update = a & 7;
        ++g.material_generation;
    }
    static void material_emissive(S& g, U, U a) {
        g.lights.material_emissive = a & 0xFFFFFF;
        ++g.material_generation;
    }
    static void material_ambient(S& g, U, U a) {
        g.material_ambient = (g.material_ambient & 0xFF000000u) | a;
        ++g.material_generation;
    }
    static void material_diffuse(S& g, U, U a) {
        g.lights.material_diffuse = a & 0xFFFFFF;
        ++g.material_generation;
    }
    static void material_specular(S& g, U, U a) {
        g.lights.material_specular = a & 0xFFFFFF;
        ++g.material_generation;
    }
    static void material_alpha(S& g, U, U a) {
        g.material_ambient = (g.material_ambient & 0x00FFFFFFu) | ((a & 0xFF) << 24);
        ++g.material_generation;
    }
    static void specular_power(S& g, U, U a) {
        g.lights.specular_power = float24(a);
        ++g.material_generation;
    }
    static void ambient_color(S& g, U, U a) {
        g.lights.ambient_color = a & 0xFFFFFF;
        ++g.lighting_generation;
    }
    static void ambient_alpha(S& g, U, U a) {
        g.lights.ambient_alpha = a & 0xFF;
        ++g.lighting_generation;
    }
    static void light_mode(S& g, U, U a) {
        g.lights.light_mode = a & 1;
        ++g.material_generation;
    }

    // Per light: one command each, or three in a row (x, y, z or ambient, diffuse, specular).
    static void light_type(S& g, U o, U a) {
        LightState& l = g.lights.lights[o - ge_number(C::light0_type)];
        l.kind = a & 3;
        l.type = (a >> 8) & 3;
        ++g.lighting_generation;
    }
    static void light_position(S& g, U o, U a) {
        const U i = o - ge_number(C::light0_position_x);
        g.lights.lights[i / 3].position[i % 3] = float24(a);
        ++g.lighting_generation;
    }
    static void light_direction(S& g, U o, U a) {
        const U i = o - ge_number(C::light0_direction_x);
        g.lights.lights[i / 3].direction[i % 3] = float24(a);
        ++g.lighting_generation;
    }
    static void light_attenuation(S& g, U o, U a) {
        const U i = o - ge_number(C::light0_attenuation_constant);
        g.lights.lights[i / 3].attenuation[i % 3] = float24(a);
        ++g.lighting_generation;
    }
    static void light_spot_exponent(S& g, U o, U a) {
        g.lights.lights[o - ge_number(C::light0_spot_exponent)].spot_exponent = float24(a);
        ++g.lighting_generation;
    }
    static void light_spot_cutoff(S& g, U o, U a) {
        g.lights.lights[o - ge_number(C::light0_spot_cutoff)].spot_cutoff = float24(a);
        ++g.lighting_generation;
    }
    static void light_color(S& g, U o, U a) {
        const U i = o - ge_number(C::light0_ambient);
        LightState& l = g.lights.lights[i / 3];
        std::uint32_t* colours[3] = {&l.ambient, &l.diffuse, &l.specular};
        *colours[i % 3] = a & 0xFFFFFF;
        ++g.lighting_generation;
    }

    static void cull_face(S& g, U, U a) { g.cull_face = a & 1; }
    static void frame_buffer(S& g, U, U a) { set_low24(g.target.address, a); }
    static void frame_buffer_width(S& g, U, U a) {
        g.target.stride = a & 0xFFFF;
        set_high8(g.target.address, a);
    }
    static void depth_buffer(S& g, U, U a) { set_low24(g.target.depth_address, a); }
    static void depth_buffer_width(S& g, U, U a) {
        g.target.depth_stride = a & 0xFFFF;
        set_high8(g.target.depth_address, a);
    }

    static void texture_address0(S& g, U, U a) { set_low24(g.texture.address, a); }
    static void texture_width0(S& g, U, U a) {
        g.texture.buffer_width = a & 0xFFFF;
        set_high8(g.texture.address, a);
    }
    static void clut_address(S& g, U, U a) { set_low24(g.texture.clut_address, a); }
    static void clut_address_high(S& g, U, U a) { set_high8(g.texture.clut_address, a); }
    static void texture_size0(S& g, U, U a) {
        g.texture.width = static_cast<std::uint16_t>(1u << (a & 0xF));
        g.texture.height = static_cast<std::uint16_t>(1u << ((a >> 8) & 0xF));
    }
    static void texture_mode(S& g, U, U a) { g.texture.swizzled = a & 1; }
    static void texture_format(S& g, U, U a) {
        g.texture.format = static_cast<std::uint8_t>(a & 0xF);
    }
    static void clut_load(S& g, U, U a) {
        const std::uint32_t blocks = (a & 0x7F) == 0x40 ? 64 : (a & 0x3F);
        if (blocks == 0) return;
        g.texture.clut_loaded_bytes = blocks * 32;
        if (g.texture.clut_loaded_bytes > g.texture.clut_max_loaded_bytes)
            g.texture.clut_max_loaded_bytes = g.texture.clut_loaded_bytes;
    }
    static void clut_mode(S& g, U, U a) {
        g.texture.clut_mode = ge_word(C::clut_mode, a);
        g.texture.clut_format = a & 3;
        g.texture.clut_shift = (a >> 2) & 0x1F;
        g.texture.clut_mask = (a >> 8) & 0xFF;
        g.texture.clut_offset = (a >> 16) & 0x1F;
    }
    static void texture_filter(S& g, U, U a) {
        g.texture.min_filter = a & 7;
        g.texture.mag_filter = (a >> 8) & 1;
    }
    static void texture_wrap(S& g, U, U a) {
        g.texture.wrap_u = a & 1;
        g.texture.wrap_v = (a >> 8) & 1;
    }
    static void texture_function(S& g, U, U a) {
        g.texture.function = a & 7;
        g.texture.use_alpha = (a >> 8) & 1;
    }

    static void fog_far(S& g, U, U a) {
        g.fog.far = float24(a);
        ++g.lighting_generation;
    }
    static void fog_distance(S& g, U, U a) {
        g.fog.distance = float24(a);
        ++g.lighting_generation;
    }
    static void fog_color(S& g, U, U a) {
        g.fog.color = a & 0xFFFFFF;
        ++g.lighting_generation;
    }

    static void frame_format(S& g, U, U a) { g.target.format = a & 3; }
    static void clear_mode(S& g, U, U a) {
        g.clear_mode = a & 1;
        g.clear_flags = (a >> 8) & 7;
    }
    static void scissor_start(S& g, U, U a) {
        g.viewport.scissor_x1 = a & 0x3FF;
        g.viewport.scissor_y1 = (a >> 10) & 0x3FF;
    }
    static void scissor_end(S& g, U, U a) {
        g.viewport.scissor_x2 = a & 0x3FF;
        g.viewport.scissor_y2 = (a >> 10) & 0x3FF;
    }
    static void depth_min(S& g, U, U a) {
        g.depth.range_min = static_cast<std::uint16_t>(a & 0xFFFF);
    }
    static void depth_max(S& g, U, U a) {
        g.depth.range_max = static_cast<std::uint16_t>(a & 0xFFFF);
    }
    static void alpha_test(S& g, U, U a) {
        g.alpha_test.function = a & 7;
        g.alpha_test.reference = (a >> 8) & 0xFF;
        g.alpha_test.mask = (a >> 16) & 0xFF;
    }
    static void depth_test(S& g, U, U a) { g.depth.function = a & 7; }
    static void blend_mode(S& g, U, U a) {
        g.blend.src = a & 0xF;
        g.blend.dst = (a >> 4) & 0xF;
        g.blend.equation = (a >> 8) & 0xF;
    }
    static void blend_fix_a(S& g, U, U a) { g.blend.fix_a = a; }
    static void blend_fix_b(S& g, U, U a) { g.blend.fix_b = a; }
    static void depth_mask(S& g, U, U a) { g.depth.write = (a & 1) == 0; }
    static void transfer_start(S& g, U, U a) { g.block_transfer(a); }

    struct Binding {
        GeCommand command;
        Handler handler;
    };
    // Every row that is neither run by the list loop nor ignored, with its handler.
    static constexpr Binding kBindings[] = {
        {C::nop, stored},
        {C::vertex_address, vertex_address},
        {C::index_address, index_address},
        {C::base, base},
        {C::vertex_type, vertex_type},
        {C::offset, offset},
        {C::lighting_enable, lighting_enable},
        {C::light0_enable, light_enable},
        {C::light1_enable, light_enable},
        {C::light2_enable, light_enable},
        {C::light3_enable, light_enable},
        {C::cull_enable, cull_enable},
        {C::texture_enable, texture_enable},
        {C::fog_enable, fog_enable},
        {C::blend_enable, blend_enable},
        {C::alpha_test_enable, alpha_test_enable},
        {C::depth_test_enable, depth_test_enable},
        {C::bone_select, bone_select},
        {C::bone_data, bone_data},
        {C::world_select, world_select},
        {C::world_data, world_data},
        {C::view_select, view_select},
        {C::view_data, view_data},
        {C::projection_select, projection_select},
        {C::projection_data, projection_data},
        {C::texgen_select, texgen_select},
        {C::texgen_data, texgen_data},
        {C::viewport_scale_x, viewport_scale_x},
        {C::viewport_scale_y, viewport_scale_y},
        {C::viewport_scale_z, viewport_scale_z},
        {C::viewport_center_x, viewport_center_x},
        {C::viewport_center_y, viewport_center_y},
        {C::viewport_center_z, viewport_center_z},
        {C::texture_scale_u, texture_scale_u},
        {C::texture_scale_v, texture_scale_v},
        {C::texture_offset_u, texture_offset_u},
        {C::texture_offset_v, texture_offset_v},
        {C::screen_offset_x, screen_offset_x},
        {C::screen_offset_y, screen_offset_y},
        {C::reverse_normals, reverse_normals},
        {C::material_update, material_update},
        {C::material_emissive, material_emissive},
        {C::material_ambient, material_ambient},
        {C::material_diffuse, material_diffuse},
        {C::material_specular, material_specular},
        {C::material_alpha, material_alpha},
        {C::specular_power, specular_power},
        {C::ambient_color, ambient_color},
        {C::ambient_alpha, ambient_alpha},
        {C::light_mode, light_mode},
        {C::light0_type, light_type},
        {C::light1_type, light_type},
        {C::light2_type, light_type},
        {C::light3_type, light_type},
        {C::light0_position_x, light_position},
        {C::light0_position_y, light_position},
        {C::light0_position_z, light_position},
        {C::light1_position_x, light_position},
        {C::light1_position_y, light_position},
        {C::light1_position_z, light_position},
        {C::light2_position_x, light_position},
        {C::light2_position_y, light_position},
        {C::light2_position_z, light_position},
        {C::light3_position_x, light_position},
        {C::light3_position_y, light_position},
        {C::light3_position_z, light_position},
        {C::light0_direction_x, light_direction},
        {C::light0_direction_y, light_direction},
        {C::light0_direction_z, light_direction},
        {C::light1_direction_x, light_direction},
        {C::light1_direction_y, light_direction},
        {C::light1_direction_z, light_direction},
        {C::light2_direction_x, light_direction},
        {C::light2_direction_y, light_direction},
        {C::light2_direction_z, light_direction},
        {C::light3_direction_x, light_direction},
        {C::light3_direction_y, light_direction},
        {C::light3_direction_z, light_direction},
        {C::light0_attenuation_constant, light_attenuation},
        {C::light0_attenuation_linear, light_attenuation},
        {C::light0_attenuation_quadratic, light_attenuation},
        {C::light1_attenuation_constant, light_attenuation},
        {C::light1_attenuation_linear, light_attenuation},
        {C::light1_attenuation_quadratic, light_attenuation},
        {C::light2_attenuation_constant, light_attenuation},
        {C::light2_attenuation_linear, light_attenuation},
        {C::light2_attenuation_quadratic, light_attenuation},
        {C::light3_attenuation_constant, light_attenuation},
        {C::light3_attenuation_linear, light_attenuation},
        {C::light3_attenuation_quadratic, light_attenuation},
        {C::light0_spot_exponent, light_spot_exponent},
        {C::light1_spot_exponent, light_spot_exponent},
        {C::light2_spot_exponent, light_spot_exponent},
        {C::light3_spot_exponent, light_spot_exponent},
        {C::light0_spot_cutoff, light_spot_cutoff},
        {C::light1_spot_cutoff, light_spot_cutoff},
        {C::light2_spot_cutoff, light_spot_cutoff},
        {C::light3_spot_cutoff, light_spot_cutoff},
        {C::light0_ambient, light_color},
        {C::light0_diffuse, light_color},
        {C::light0_specular, light_color},
        {C::light1_ambient, light_color},
        {C::light1_diffuse, light_color},
        {C::light1_specular, light_color},
        {C::light2_ambient, light_color},
        {C::light2_diffuse, light_color},
        {C::light2_specular, light_color},
        {C::light3_ambient, light_color},
        {C::light3_diffuse, light_color},
        {C::light3_specular, light_color},
        {C::cull_face, cull_face},
        {C::frame_buffer, frame_buffer},
        {C::frame_buffer_width, frame_buffer_width},
        {C::depth_buffer, depth_buffer},
        {C::depth_buffer_width, depth_buffer_width},
        {C::texture_address0, texture_address0},
        {C::texture_width0, texture_width0},
        {C::clut_address, clut_address},
        {C::clut_address_high, clut_address_high},
        {C::transfer_source, stored},
        {C::transfer_source_width, stored},
        {C::transfer_destination, stored},
        {C::transfer_destination_width, stored},
        {C::texture_size0, texture_size0},
        {C::texture_mode, texture_mode},
        {C::texture_format, texture_format},
        {C::clut_load, clut_load},
        {C::clut_mode, clut_mode},
        {C::texture_filter, texture_filter},
        {C::texture_wrap, texture_wrap},
        {C::texture_function, texture_function},
        {C::texture_flush, stored},
        {C::fog_far, fog_far},
        {C::fog_distance, fog_distance},
        {C::fog_color, fog_color},
        {C::frame_format, frame_format},
        {C::clear_mode, clear_mode},
        {C::scissor_start, scissor_start},
        {C::scissor_end, scissor_end},
        {C::depth_min, depth_min},
        {C::depth_max, depth_max},
        {C::alpha_test, alpha_test},
        {C::depth_test, depth_test},
        {C::blend_mode, blend_mode},
        {C::blend_fix_a, blend_fix_a},
        {C::blend_fix_b, blend_fix_b},
        {C::depth_mask, depth_mask},
        {C::transfer_start, transfer_start},
        {C::transfer_source_position, stored},
        {C::transfer_destination_position, stored},
        {C::transfer_size, stored},
    };
};

namespace {

using Handler = GeCommands::Handler;

// The handler of each number; nullptr where the command is ignored or the list loop runs it.
constexpr std::array<Handler, 256> make_handlers() {
    std::array<Handler, 256> t{};
    for (const GeCommands::Binding& b : GeCommands::kBindings) t[ge_number(b.command)] = b.handler;
    return t;
}
constexpr std::array<Handler, 256> kHandlers = make_handlers();

// Exactly the rows that are neither ignored nor the list loop's have a handler, bound once; the
// rows flagged `stored` and only they keep the argument and do nothing else.
constexpr bool bindings_match_the_rows() {
    std::array<int, 256> seen{};
    for (const GeCommands::Binding& b : GeCommands::kBindings) ++seen[ge_number(b.command)];
    for (std::uint32_t n = 0; n < 256; ++n) {
        const bool handled =
            ge_is_command(n) && (ge_flags(n) & (ge_flag::list | ge_flag::ignored)) == 0;
        if (seen[n] != (handled ? 1 : 0) || handled != (kHandlers[n] != nullptr)) return false;
        if (handled &&
            ((ge_flags(n) & ge_flag::stored) != 0) != (kHandlers[n] == &GeCommands::stored))
            return false;
    }
    return true;
}
static_assert(bindings_match_the_rows(),
              "each GE command row has a handler unless it is ignored or run by the list loop");

}  // namespace

void GeState::handle_command(const quorvex::GuestMemory&, std::uint32_t opcode,
                             std::uint32_t argument) {
    regs[opcode] = argument;
    const Switches& sw = switches();
    if (sw.material && ge_within(opcode, GeCommand::material_update, GeCommand::ambient_color))
        trace_values(traces_seen.material, opcode, argument, 24, false);
    if (sw.lighting && lighting_traced(opcode))
        trace_values(traces_seen.lighting, opcode, argument, 16, true);
    const Handler handler = kHandlers[opcode];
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
    using C = GeCommand;
    const std::uint32_t source_width = reg(C::transfer_source_width);
    const std::uint32_t destination_width = reg(C::transfer_destination_width);
    const std::uint32_t source_position = reg(C::transfer_source_position);
    const std::uint32_t destination_position = reg(C::transfer_destination_position);
    const std::uint32_t size = reg(C::transfer_size);
    t.src_address = address(reg(C::transfer_source), source_width);
    t.src_stride = source_width & 0xFFFF;
    t.dst_address = address(reg(C::transfer_destination), destination_width);
    t.dst_stride = destination_width & 0xFFFF;
    t.src_x = source_position & 0x3FF;
    t.src_y = (source_position >> 10) & 0x3FF;
    t.dst_x = destination_position & 0x3FF;
    t.dst_y = (destination_position >> 10) & 0x3FF;
    t.width = (size & 0x3FF) + 1;
    t.height = ((size >> 10) & 0x3FF) + 1;
    t.bytes_per_pixel = (argument & 1) ? 4 : 2;
    if (switches().fb_textures)
        std::printf(
            "[fbtex] block transfer 0x%x (%u,%u row %u) -> 0x%x (%u,%u row %u) %ux%u x%u bytes\n",
            t.src_address, t.src_x, t.src_y, t.src_stride, t.dst_address, t.dst_x, t.dst_y,
            t.dst_stride, t.width, t.height, t.bytes_per_pixel);
    if (transfer_sink) transfer_sink(t);
}

void GeState::trace_unhandled(std::uint32_t code, std::uint32_t argument) {
    IgnoredCommand& entry = ignored_commands[code];
    if (entry.count == 0) entry.first = argument;
    ++entry.count;
    if (switches().fb_textures && entry.count <= 4)
        std::printf("[fbtex] unhandled GE command 0x%x data=0x%x\n", code, argument);
}

void GeState::report_ignored_commands() const {
    const auto& table = ignored_commands;
    if (table.empty()) return;
    std::printf("GE commands ignored: %zu distinct\n", table.size());
    for (const auto& [code, entry] : table)
        std::printf("  0x%x x%llu first=0x%x\n", code, static_cast<unsigned long long>(entry.count),
                    entry.first);
}

}  // namespace varnel::gpu
