// State commands of the GE: a named handler bound to each command of the table, the material and
// lighting traces, block transfers and the table of ignored commands.

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>

#include "gpu/ge/ge_state.h"
#include "profile/env.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {

namespace {

// The environment is read when this object is built, so the three answers are fixed from then on.
struct Switches {
    bool material = env_set("TRACE_MATERIAL");
    bool lighting = env_set("TRACE_LIGHTING");
    bool fb_textures = env_set("TRACE_FB_TEXTURES");
};
const Switches& switches() {
    // Built on the first call and shared by later ones. Changing the environment after that has no
    // effect on the traces.
    static const Switches s;
    return s;
}

// opcode -> argument -> times seen.
using ValueTable = std::map<std::uint32_t, std::map<std::uint32_t, std::uint64_t>>;

// The argument is the upper 24 bits of an IEEE single, so the lowest 8 mantissa bits are zero. For
// example, 0x3F8000 becomes 0x3F800000, which is 1.0.
float float24(std::uint32_t argument) {
    const std::uint32_t bits = argument << 8;
    float f;
    // Copying the bytes reinterprets the bits without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&f, &bits, 4);
    return f;
}

// Prints an opcode and argument pair the first time it is seen, for up to `limit` different
// arguments per opcode. Repeats and arguments past the limit are still counted in the table.
void trace_values(ValueTable& table, std::uint32_t opcode, std::uint32_t argument,
                  std::size_t limit, bool lighting) {
    auto& values = table[opcode];
    auto [it, inserted] = values.try_emplace(argument, 0);
    ++it->second;
    // The size already includes the new entry, so with a limit of 24 the 24th distinct argument is
    // printed and the 25th is not.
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
    // In numbers: 0x18-0x20, 0x50-0x52, 0x5D-0x9A and 0xC8-0xD0. The second range stops short of
    // 0x53, and 0x53-0x5C belongs to the material trace, so no opcode is printed by both.
    return ge_within(op, C::light0_enable, C::dither_enable) ||
           (op >= ge_number(C::shade_mode) && op < ge_number(C::material_update)) ||
           ge_within(op, C::ambient_alpha, C::light3_specular) ||
           ge_within(op, C::texture_level, C::texture_slope);
}

void vram_rule(std::uint32_t& address) {
    // An address without a top byte is placed at 0x04000000, where video memory starts: 0x00088000
    // becomes 0x04088000. Applying this again changes nothing, since the top byte is then no
    // longer zero.
    if ((address >> 24) == 0) address += 0x04000000;
}
// The argument is merged without a mask, so it must not exceed 24 bits.
void set_low24(std::uint32_t& address, std::uint32_t argument) {
    address = (address & 0xFF000000u) | argument;
    vram_rule(address);
}
// The old top byte is discarded, including a 0x04 put there by vram_rule, so the two halves may
// arrive in either order. Low 0x088000 and high argument 0x080000 give 0x08088000 both ways.
void set_high8(std::uint32_t& address, std::uint32_t argument) {
    address = (address & 0x00FFFFFFu) | ((argument & 0xFF0000u) << 8);
    vram_rule(address);
}

// Spreads 12 words over a 4x4 matrix, three to each group of four. Word 4 goes to m[1 + 4] = m[5],
// and word 11 to m[2 + 12] = m[14].
void load_affine(float* m, std::uint32_t& index, std::uint32_t argument) {
    if (index < 12) {
        m[(index % 3) + (index / 3) * 4] = float24(argument);
        // The entries that the list does not send are rewritten with every word, so a partly
        // loaded matrix already has 0, 0, 0, 1 in them.
        m[3] = m[7] = m[11] = 0.0f;
        m[15] = 1.0f;
    }
    // Moves on even past the twelfth word, so surplus words are dropped until a select command
    // sets the index again.
    ++index;
}

using CommandHandler = void (*)(GeState&, std::uint32_t number, std::uint32_t argument);
// One binding can cover a run of consecutive numbers. The handler is given the number as well,
// which lets it work out the light and component meant.
struct CommandBinding {
    GeCommand command;
    CommandHandler handler;
    // The rows from `command` on that the handler serves (the lights' numbered families).
    std::uint32_t count = 1;
};

}  // namespace

// The handlers, one per command or per family of numbered commands (lights, matrix words), each
// bound to its rows below; they reach the interpreter's private helpers through this friend.
struct GeCommands {
    using Handler = CommandHandler;
    using Binding = CommandBinding;
    using S = GeState;
    using C = GeCommand;
    using U = std::uint32_t;

    // The register file already holds the argument; a later command reads it.
    static void stored(S&, U, U) {}

    // The shapes most commands share: a field reached through `Path` from the state takes a flag,
    // a masked word or a 24-bit float, and the generation `B` names starts again.
    enum class Bump { none, lighting, material };
    // With `none`, both branches are discarded at compile time and the call does nothing.
    template <Bump B>
    static void bump(S& g) {
        if constexpr (B == Bump::lighting) ++g.lighting_generation;
        if constexpr (B == Bump::material) ++g.material_generation;
    }
    // The fold applies the member pointers from left to right: field<&S::texture, &Tx::enabled>(g)
    // is g.texture.enabled. The result is a reference, so assigning to it changes the state.
    template <auto... Path>
    static auto& field(S& g) {
        return (g.*....*Path);
    }
    // Looks at bit 0 alone and moves no generation. An enable that must move one, such as a
    // light's, needs another handler.
    template <auto... Path>
    static void flag(S& g, U, U a) {
        field<Path...>(g) = a & 1;
    }
    // The cast narrows to the field's own type, so the mask must fit it: 0xF for the 8-bit texture
    // format, 0xFFFF for the 16-bit depth limits. A mask of ~0u keeps the whole argument.
    template <U Mask, Bump B, auto... Path>
    static void word(S& g, U, U a) {
        auto& f = field<Path...>(g);
        f = static_cast<std::remove_reference_t<decltype(f)>>(a & Mask);
        bump<B>(g);
    }
    // Reads the argument as a 24-bit float. The second template argument onwards names the field,
    // as in `word`.
    template <Bump B, auto... Path>
    static void real(S& g, U, U a) {
        field<Path...>(g) = float24(a);
        bump<B>(g);
    }
    // The low 24 bits of an address, its high 8 with the buffer width beside them, or alone.
    template <auto... Path>
    static void low24(S& g, U, U a) {
        set_low24(field<Path...>(g), a);
    }
    template <auto... Path>
    static void high8(S& g, U, U a) {
        set_high8(field<Path...>(g), a);
    }
    // Bits 0-15 are the width and bits 16-23 the top byte of the address. The argument 0x080200
    // sets a width of 512 and an address of 0x08 followed by its present low 24 bits.
    template <auto Part, auto Width, auto Address>
    static void width_high8(S& g, U, U a) {
        (g.*Part).*Width = a & 0xFFFF;
        set_high8((g.*Part).*Address, a);
    }
    // A matrix's word index, and its next word (affine matrices: 12 words of a 4x4).
    template <U Mask, auto Index>
    static void select(S& g, U, U a) {
        // The mask can let through an index beyond the matrix, such as 100 for the 96 bone words.
        // The data handlers check for that before they write.
        g.*Index = a & Mask;
    }
    // World, view and texture matrices use this. The projection matrix sends all 16 words and goes
    // through `words`.
    template <auto Matrix, auto Index>
    static void affine(S& g, U, U a) {
        load_affine(g.*Matrix, g.*Index, a);
    }
    template <U Size, auto Matrix, auto Index>
    static void words(S& g, U, U a) {
        // The bound keeps a list that sends too many words from writing past the array; the index
        // still advances below.
        if (g.*Index < Size) (g.*Matrix)[g.*Index] = float24(a);
        ++(g.*Index);
    }
    // Two fields packed in one argument: 10-bit x and y, or a low and a high (bits 8 on) part.
    template <auto X, auto Y>
    static void point(S& g, U, U a) {
        // For example, 0x43DDF holds x = 479 in bits 0-9 and y = 271 in bits 10-19.
        g.viewport.*X = a & 0x3FF;
        g.viewport.*Y = (a >> 10) & 0x3FF;
    }
    // The low part starts at bit 0 and the high part at bit 8. A texture filter argument of 0x0104
    // gives min_filter 4 and mag_filter 1.
    template <auto Part, auto Low, U LowMask, auto High, U HighMask>
    static void pair(S& g, U, U a) {
        (g.*Part).*Low = a & LowMask;
        (g.*Part).*High = (a >> 8) & HighMask;
    }

    // Resolved when the command runs: the state keeps the finished address, while the register
    // file keeps the raw argument.
    static void vertex_address(S& g, U, U a) { g.vertex_address = g.relative_address(a); }
    static void index_address(S& g, U, U a) { g.index_address = g.relative_address(a); }
    // Moves bits 16-19 up to bits 24-27, so 0x080000 gives a base of 0x08000000.
    static void base(S& g, U, U a) { g.base = (a & 0x0F0000) << 8; }
    static void offset(S& g, U, U a) { g.offset = a << 8; }

    // The argument counts sixteenths of a pixel: 0x8000 is 2048.0 and 0x0008 is 0.5. Sixteen bits
    // fit a float exactly.
    static void screen_offset_x(S& g, U, U a) {
        g.viewport.offset_x = static_cast<float>(a & 0xFFFF) * 0.0625f;
    }
    static void screen_offset_y(S& g, U, U a) {
        g.viewport.offset_y = static_cast<float>(a & 0xFFFF) * 0.0625f;
    }

    // Replaces the colour and keeps the alpha byte, which arrives through the next handler. Either
    // order gives the same word.
    static void material_ambient(S& g, U, U a) {
        g.material_ambient = (g.material_ambient & 0xFF000000u) | a;
        ++g.material_generation;
    }
    // For example, alpha 0x80 turns 0xFFFFFFFF into 0x80FFFFFF.
    static void material_alpha(S& g, U, U a) {
        g.material_ambient = (g.material_ambient & 0x00FFFFFFu) | ((a & 0xFF) << 24);
        ++g.material_generation;
    }

    // Per light: one command each, or three in a row (x, y, z or ambient, diffuse, specular);
    // `First` is light 0's first.
    template <C First>
    static LightState& light(S& g, U o, U per_light) {
        // With three commands per light, 0x68 minus 0x63 is 5, and 5 / 3 selects light 1. The
        // binding's count of 4 or 12 rows keeps the result below 4.
        return g.lights.lights[(o - ge_number(First)) / per_light];
    }
    template <C First>
    static void light_enable(S& g, U o, U a) {
        light<First>(g, o, 1).enabled = a & 1;
        ++g.lighting_generation;
    }
    template <C First>
    static void light_type(S& g, U o, U a) {
        // Two separate 2-bit values, from bits 0-1 and bits 8-9.
        LightState& l = light<First>(g, o, 1);
        l.kind = a & 3;
        l.type = (a >> 8) & 3;
        ++g.lighting_generation;
    }
    template <C First, float LightState::*Field>
    static void light_real(S& g, U o, U a) {
        light<First>(g, o, 1).*Field = float24(a);
        ++g.lighting_generation;
    }
    // The remainder picks the component: for 0x68 it is 5 % 3 = 2, the z of light 1. Attenuation
    // uses the same layout, with constant, linear and quadratic in place of x, y and z.
    template <C First, auto Vector>
    static void light_vector(S& g, U o, U a) {
        (light<First>(g, o, 3).*Vector)[(o - ge_number(First)) % 3] = float24(a);
        ++g.lighting_generation;
    }
    static void light_color(S& g, U o, U a) {
        // Number 0x96 gives i = 7, so light 2 (7 / 3) and its diffuse colour (7 % 3 = 1).
        const U i = o - ge_number(C::light0_ambient);
        LightState& l = g.lights.lights[i / 3];
        std::uint32_t* colours[3] = {&l.ambient, &l.diffuse, &l.specular};
        *colours[i % 3] = a & 0xFFFFFF;
        ++g.lighting_generation;
    }

    static void texture_size0(S& g, U, U a) {
        // Sizes are sent as powers of two: 0x0908 means 256 wide and 512 high. The 4-bit mask
        // limits the result to 32768, which still fits 16 bits.
        g.texture.width = static_cast<std::uint16_t>(1u << (a & 0xF));
        g.texture.height = static_cast<std::uint16_t>(1u << ((a >> 8) & 0xF));
    }
    static void clut_load(S& g, U, U a) {
        // The value 0x40 means 64 blocks; otherwise the low six bits count, so 0x7F gives 63.
        const std::uint32_t blocks = (a & 0x7F) == 0x40 ? 64 : (a & 0x3F);
        // A load of nothing leaves the sizes from the load before it.
        if (blocks == 0) return;
        // A block is 32 bytes, so the largest load, 64 blocks, is 2048 bytes.
        g.texture.clut_loaded_bytes = blocks * 32;
        if (g.texture.clut_loaded_bytes > g.texture.clut_max_loaded_bytes)
            g.texture.clut_max_loaded_bytes = g.texture.clut_loaded_bytes;
    }
    static void clut_mode(S& g, U, U a) {
        // The whole word is kept beside its parts, so the two forms must be updated together. An
        // argument of 0xFF03 gives format 3, shift 0, mask 0xFF and offset 0.
        g.texture.clut_mode = ge_word(C::clut_mode, a);
        g.texture.clut_format = a & 3;
        g.texture.clut_shift = (a >> 2) & 0x1F;
        g.texture.clut_mask = (a >> 8) & 0xFF;
        g.texture.clut_offset = (a >> 16) & 0x1F;
    }

    static void clear_mode(S& g, U, U a) {
        g.clear_mode = a & 1;
        // Three separate bits from bit 8 on; they are set even when the argument switches clear
        // mode off.
        g.clear_flags = (a >> 8) & 7;
    }
    static void alpha_test(S& g, U, U a) {
        // For example, 0xFF8006 means function 6, reference 0x80 and mask 0xFF.
        g.alpha_test.function = a & 7;
        g.alpha_test.reference = (a >> 8) & 0xFF;
        g.alpha_test.mask = (a >> 16) & 0xFF;
    }
    static void blend_mode(S& g, U, U a) {
        g.blend.src = a & 0xF;
        g.blend.dst = (a >> 4) & 0xF;
        g.blend.equation = (a >> 8) & 0xF;
    }
    // The sense is reversed: an argument of 1 forbids depth writes and 0 allows them.
    static void depth_mask(S& g, U, U a) { g.depth.write = (a & 1) == 0; }
    static void transfer_start(S& g, U, U a) { g.block_transfer(a); }

    using Tx = TextureState;
    using Vp = ViewportState;
    using Li = LightingState;
    using Rt = RenderTarget;
    // Short names that keep the binding rows below readable as template arguments.
    static constexpr auto none = Bump::none;
    static constexpr auto lit = Bump::lighting;
    static constexpr auto mat = Bump::material;
    // Every row that is neither run by the list loop nor ignored, with its handler.
    static constexpr Binding kBindings[] = {
        {C::nop, stored},
        {C::vertex_address, vertex_address},
        {C::index_address, index_address},
        {C::base, base},
        {C::vertex_type, word<~0u, none, &S::vertex_type>},
        {C::offset, offset},
        {C::lighting_enable, flag<&S::lighting>},
        {C::light0_enable, light_enable<C::light0_enable>, 4},
        {C::cull_enable, flag<&S::cull>},
        {C::texture_enable, flag<&S::texture, &Tx::enabled>},
        {C::fog_enable, flag<&S::fog, &FogState::enabled>},
        {C::blend_enable, flag<&S::blend, &BlendState::enabled>},
        {C::alpha_test_enable, flag<&S::alpha_test, &AlphaTestState::enabled>},
        {C::depth_test_enable, flag<&S::depth, &DepthState::test>},
        {C::bone_select, select<0x7F, &S::bone_index>},
        {C::bone_data, words<96, &S::bone_matrices, &S::bone_index>},
        {C::world_select, select<0xF, &S::world_index>},
        {C::world_data, affine<&S::world, &S::world_index>},
        {C::view_select, select<0xF, &S::view_index>},
        {C::view_data, affine<&S::view, &S::view_index>},
        {C::projection_select, select<0xF, &S::projection_index>},
        {C::projection_data, words<16, &S::projection, &S::projection_index>},
        {C::texgen_select, select<0xF, &S::texgen_index>},
        {C::texgen_data, affine<&S::texgen, &S::texgen_index>},
        {C::viewport_scale_x, real<none, &S::viewport, &Vp::scale_x>},
        {C::viewport_scale_y, real<none, &S::viewport, &Vp::scale_y>},
        {C::viewport_scale_z, real<none, &S::viewport, &Vp::scale_z>},
        {C::viewport_center_x, real<none, &S::viewport, &Vp::center_x>},
        {C::viewport_center_y, real<none, &S::viewport, &Vp::center_y>},
        {C::viewport_center_z, real<none, &S::viewport, &Vp::center_z>},
        {C::texture_scale_u, real<none, &S::texture, &Tx::scale_u>},
        {C::texture_scale_v, real<none, &S::texture, &Tx::scale_v>},
        {C::texture_offset_u, real<none, &S::texture, &Tx::offset_u>},
        {C::texture_offset_v, real<none, &S::texture, &Tx::offset_v>},
        {C::screen_offset_x, screen_offset_x},
        {C::screen_offset_y, screen_offset_y},
        {C::reverse_normals, word<1, mat, &S::lights, &Li::reverse_normals>},
        {C::material_update, word<7, mat, &S::lights, &Li::material_update>},
        {C::material_emissive, word<0xFFFFFF, mat, &S::lights, &Li::material_emissive>},
        {C::material_ambient, material_ambient},
        {C::material_diffuse, word<0xFFFFFF, mat, &S::lights, &Li::material_diffuse>},
        {C::material_specular, word<0xFFFFFF, mat, &S::lights, &Li::material_specular>},
        {C::material_alpha, material_alpha},
        {C::specular_power, real<mat, &S::lights, &Li::specular_power>},
        {C::ambient_color, word<0xFFFFFF, lit, &S::lights, &Li::ambient_color>},
        {C::ambient_alpha, word<0xFF, lit, &S::lights, &Li::ambient_alpha>},
        {C::light_mode, word<1, mat, &S::lights, &Li::light_mode>},
        {C::light0_type, light_type<C::light0_type>, 4},
        {C::light0_position_x, light_vector<C::light0_position_x, &LightState::position>, 12},
        {C::light0_direction_x, light_vector<C::light0_direction_x, &LightState::direction>, 12},
        {C::light0_attenuation_constant,
         light_vector<C::light0_attenuation_constant, &LightState::attenuation>, 12},
        {C::light0_spot_exponent, light_real<C::light0_spot_exponent, &LightState::spot_exponent>,
         4},
        {C::light0_spot_cutoff, light_real<C::light0_spot_cutoff, &LightState::spot_cutoff>, 4},
        {C::light0_ambient, light_color, 12},
        {C::cull_face, word<1, none, &S::cull_face>},
        {C::frame_buffer, low24<&S::target, &Rt::address>},
        {C::frame_buffer_width, width_high8<&S::target, &Rt::stride, &Rt::address>},
        {C::depth_buffer, low24<&S::target, &Rt::depth_address>},
        {C::depth_buffer_width, width_high8<&S::target, &Rt::depth_stride, &Rt::depth_address>},
        {C::texture_address0, low24<&S::texture, &Tx::address>},
        {C::texture_width0, width_high8<&S::texture, &Tx::buffer_width, &Tx::address>},
        {C::clut_address, low24<&S::texture, &Tx::clut_address>},
        {C::clut_address_high, high8<&S::texture, &Tx::clut_address>},
        {C::transfer_source, stored},
        {C::transfer_source_width, stored},
        {C::transfer_destination, stored},
        {C::transfer_destination_width, stored},
        {C::texture_size0, texture_size0},
        {C::texture_mode, flag<&S::texture, &Tx::swizzled>},
        {C::texture_format, word<0xF, none, &S::texture, &Tx::format>},
        {C::clut_load, clut_load},
        {C::clut_mode, clut_mode},
        {C::texture_filter, pair<&S::texture, &Tx::min_filter, 7, &Tx::mag_filter, 1>},
        {C::texture_wrap, pair<&S::texture, &Tx::wrap_u, 1, &Tx::wrap_v, 1>},
        {C::texture_function, pair<&S::texture, &Tx::function, 7, &Tx::use_alpha, 1>},
        {C::texture_flush, stored},
        {C::fog_far, real<lit, &S::fog, &FogState::far>},
        {C::fog_distance, real<lit, &S::fog, &FogState::distance>},
        {C::fog_color, word<0xFFFFFF, lit, &S::fog, &FogState::color>},
        {C::frame_format, word<3, none, &S::target, &Rt::format>},
        {C::clear_mode, clear_mode},
        {C::scissor_start, point<&Vp::scissor_x1, &Vp::scissor_y1>},
        {C::scissor_end, point<&Vp::scissor_x2, &Vp::scissor_y2>},
        {C::depth_min, word<0xFFFF, none, &S::depth, &DepthState::range_min>},
        {C::depth_max, word<0xFFFF, none, &S::depth, &DepthState::range_max>},
        {C::alpha_test, alpha_test},
        {C::depth_test, word<7, none, &S::depth, &DepthState::function>},
        {C::blend_mode, blend_mode},
        {C::blend_fix_a, word<~0u, none, &S::blend, &BlendState::fix_a>},
        {C::blend_fix_b, word<~0u, none, &S::blend, &BlendState::fix_b>},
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
    for (const GeCommands::Binding& b : GeCommands::kBindings) {
        // A family fills a run of entries: light0_position_x with a count of 12 covers 0x63 to
        // 0x6E. An overlap would silently replace an earlier handler here, which is why bindings
        // are counted below.
        for (std::uint32_t i = 0; i < b.count; ++i) t[ge_number(b.command) + i] = b.handler;
    }
    return t;
}
constexpr std::array<Handler, 256> kHandlers = make_handlers();

// Exactly the rows that are neither ignored nor the list loop's have a handler, bound once; the
// rows flagged `stored` and only they keep the argument and do nothing else.
constexpr bool bindings_match_the_rows() {
    std::array<int, 256> seen{};
    for (const GeCommands::Binding& b : GeCommands::kBindings) {
        // Counts rather than marks, so a number bound twice shows up as 2.
        for (std::uint32_t i = 0; i < b.count; ++i) ++seen[ge_number(b.command) + i];
    }
    // Goes through all 256 numbers, so a binding that runs on into a number without a row is found
    // too.
    for (std::uint32_t n = 0; n < 256; ++n) {
        const bool handled =
            ge_is_command(n) && (ge_flags(n) & (ge_flag::list | ge_flag::ignored)) == 0;
        // Fails for a missing, a doubled or an unwanted binding. A new table row that is neither
        // `list` nor `ignored` therefore stops the build until it is bound.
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

// Takes one list word already split in two. The opcode indexes tables without a test, so it must
// be below 256, and handlers rely on the argument having no bits above 24.
void GeState::handle_command(const quorvex::GuestMemory&, std::uint32_t opcode,
                             std::uint32_t argument) {
    // Comes before the handler, and applies to ignored commands too, because later commands read
    // their settings from here: block_transfer gets its addresses and size this way.
    regs[opcode] = argument;
    const Switches& sw = switches();
    if (sw.material && ge_within(opcode, GeCommand::material_update, GeCommand::ambient_color))
        trace_values(traces_seen.material, opcode, argument, 24, false);
    if (sw.lighting && lighting_traced(opcode))
        trace_values(traces_seen.lighting, opcode, argument, 16, true);
    const Handler handler = kHandlers[opcode];
    // Null stands for an ignored row, a number without a row, or a command that belongs to the
    // list loop.
    if (handler == nullptr) {
        ++ignored_count;
        trace_unhandled(opcode, argument);
        return;
    }
    handler(*this, opcode, argument);
}

// Gathers the transfer registers into one description and hands it on; no pixels are copied here.
// The argument supplies only the pixel size.
void GeState::block_transfer(std::uint32_t argument) {
    BlockTransfer t;
    // Gives the same result as set_low24 and set_high8 together, but from two raw registers:
    // 0x088000 with a zero top byte gives 0x04088000.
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
    // Sizes are sent less one, so 0 means one pixel and 0x43DDF means 480x272. An empty transfer
    // cannot be expressed.
    t.width = (size & 0x3FF) + 1;
    t.height = ((size >> 10) & 0x3FF) + 1;
    t.bytes_per_pixel = (argument & 1) ? 4 : 2;
    if (switches().fb_textures)
        std::printf(
            "[fbtex] block transfer 0x%x (%u,%u row %u) -> 0x%x (%u,%u row %u) %ux%u x%u bytes\n",
            t.src_address, t.src_x, t.src_y, t.src_stride, t.dst_address, t.dst_x, t.dst_y,
            t.dst_stride, t.width, t.height, t.bytes_per_pixel);
    // The sink is optional; without one the transfer goes no further.
    if (transfer_sink) transfer_sink(t);
}

// Keeps a count for each code together with the argument it first came with.
void GeState::trace_unhandled(std::uint32_t code, std::uint32_t argument) {
    IgnoredCommand& entry = ignored_commands[code];
    // Must be tested before the count goes up, or the first argument would never be recorded.
    if (entry.count == 0) entry.first = argument;
    ++entry.count;
    // Limits the trace to the first four uses of each code, so a command repeated in every frame
    // does not flood the output.
    if (switches().fb_textures && entry.count <= 4)
        std::printf("[fbtex] unhandled GE command 0x%x data=0x%x\n", code, argument);
}

void GeState::report_ignored_commands() const {
    const auto& table = ignored_commands;
    // Prints nothing at all, not even the heading, when no command was ignored.
    if (table.empty()) return;
    std::printf("GE commands ignored: %zu distinct\n", table.size());
    for (const auto& [code, entry] : table)
        std::printf("  0x%x x%llu first=0x%x\n", code, static_cast<unsigned long long>(entry.count),
                    entry.first);
}

}  // namespace varnel::gpu
