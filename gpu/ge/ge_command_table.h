/*
 * Turns one X-macro list into compile-time lookups by command number. The enum is expanded first;
 * the list is then expanded again in the detail namespace into kRows, and kIndex leads from each
 * of the 256 possible numbers to its row or to null. The query functions go through ge_is_command
 * before they follow such a pointer, so a byte taken straight from a list word may be passed to
 * them. Two static_asserts reject a list that is out of order or has contradictory flags, while
 * ge_number, ge_word and ge_command_of convert between commands and raw words.
 */
#pragma once
// The GE's display-list commands, one row each: the command enum, the mnemonic table and the
// property queries are generated from this list, and the interpreter binds its handlers to it.
//
// A row is X(command, number, mnemonic, flags). The number is the word's top byte; the mnemonic
// is the short name the console's documentation uses. Rows are in number order; numbers without
// a row are not commands and are counted as ignored, as are the rows flagged `ignored`.

#include <array>
#include <cstdint>
#include <string_view>

namespace varnel::gpu {

// What a command changes (bit set).
namespace ge_flag {
// A row with this flag must have no handler bound to it: the check beside the bindings in
// ge_commands.cpp fails to compile otherwise. It may stand beside other flags, as in LIST |
// ADDRESS for ORIGIN.
inline constexpr std::uint32_t list = 1u << 0;     // run by the list loop; the register is not kept
// Needs `list` beside it, because a handler in the state table gets only the state, the number and
// the argument, and has no part in choosing the next word. SIGNAL carries this flag as well as
// `signal`.
inline constexpr std::uint32_t flow = 1u << 1;     // changes where the list goes on
// Carried by PRIM, BEZIER and SPLINE, and needs `list` beside it.
inline constexpr std::uint32_t draw = 1u << 2;     // draws with the current state
// Carried by SIGNAL and FINISH. FINISH has no `flow` flag, so code that looks for the end of a
// list by flag must not take this one as a sign of a jump or stop.
inline constexpr std::uint32_t signal = 1u << 3;   // reports to the signal sink
// Tied to the empty handler named `stored` in both directions: a row with this flag must be bound
// to it, and a row bound to it must have this flag. Giving such a command a real effect means
// changing the row and the binding together.
inline constexpr std::uint32_t stored = 1u << 4;   // only kept in the register file
// BASE and OFFSET have handlers, while ORIGIN is run by the list loop, so a test for this flag
// finds commands from both sides.
inline constexpr std::uint32_t address = 1u << 5;  // the base and offset of list addresses
inline constexpr std::uint32_t vertex = 1u << 6;   // where and how vertices and indices are read
// The handlers of these rows write a field of the state and move no generation, so neither counter
// shows that one of these values has changed. That includes LTE, the switch for lighting as a
// whole.
inline constexpr std::uint32_t render = 1u << 7;   // render state copied into each draw
// Covers texture level 0 and the settings shared by all levels. The address, width and size
// commands of levels 1 to 7 are flagged `ignored` instead.
inline constexpr std::uint32_t texture = 1u << 8;  // the texture state
// These come in pairs: a select command sets a word index, and each data command writes at that
// index and moves it on by one. A list can so load a whole matrix with one select and a run of
// data words. Neither generation moves.
inline constexpr std::uint32_t matrix = 1u << 9;   // selects or loads a matrix
// Also carried by the three fog commands, so a change of fog counts as a change of lighting. The
// flag does not itself move the counter; the bound handler does, and the compile-time checks do
// not compare the two, so change both together.
inline constexpr std::uint32_t lighting = 1u << 10;  // moves the lighting generation
// Includes NREV and LMODE, whose values live in LightingState but whose handlers move the material
// counter. As with `lighting`, flag and handler have to be kept in step by hand.
inline constexpr std::uint32_t material = 1u << 11;  // moves the material generation
inline constexpr std::uint32_t target = 1u << 12;    // the frame and depth buffers
// Only XSTART has it. The source, destination, positions and size are `stored` rows, which must
// come earlier in the list because they are read from the register file when XSTART runs.
inline constexpr std::uint32_t transfer = 1u << 13;  // starts a block transfer
// Must be a row's sole flag, and such a row must have no handler. To start supporting a command,
// replace this flag and add a binding in the same change; doing one without the other stops the
// build.
inline constexpr std::uint32_t ignored = 1u << 14;   // kept in the register file; no handler runs
}  // namespace ge_flag

// Rows flagged ignored are still kept in the register file, and some are read from it when a
// draw runs (the patch subdivision, primitive and facing); they are reported as ignored all the
// same, since writing them does nothing.
#define VARNEL_GE_COMMAND_TABLE(X)                                       \
    X(nop, 0x00, "NOP", STORED)                                          \
    X(vertex_address, 0x01, "VADDR", VERTEX)                             \
    X(index_address, 0x02, "IADDR", VERTEX)                              \
    X(prim, 0x04, "PRIM", LIST | DRAW)                                   \
    X(bezier, 0x05, "BEZIER", LIST | DRAW)                               \
    X(spline, 0x06, "SPLINE", LIST | DRAW)                               \
    X(bounding_box, 0x07, "BBOX", IGNORED)                               \
    X(jump, 0x08, "JUMP", LIST | FLOW)                                   \
    X(bounding_jump, 0x09, "BJUMP", LIST | FLOW)                         \
    X(call, 0x0A, "CALL", LIST | FLOW)                                   \
    X(ret, 0x0B, "RET", LIST | FLOW)                                     \
    X(end, 0x0C, "END", LIST | FLOW)                                     \
    X(signal, 0x0E, "SIGNAL", LIST | FLOW | SIGNAL)                      \
    X(finish, 0x0F, "FINISH", LIST | SIGNAL)                             \
    X(base, 0x10, "BASE", ADDRESS)                                       \
    X(vertex_type, 0x12, "VTYPE", VERTEX)                                \
    X(offset, 0x13, "OFFSET", ADDRESS)                                   \
    X(origin, 0x14, "ORIGIN", LIST | ADDRESS)                            \
    X(region1, 0x15, "REGION1", IGNORED)                                 \
    X(region2, 0x16, "REGION2", IGNORED)                                 \
    X(lighting_enable, 0x17, "LTE", RENDER)                              \
    X(light0_enable, 0x18, "LTE0", LIGHTING)                             \
    X(light1_enable, 0x19, "LTE1", LIGHTING)                             \
    X(light2_enable, 0x1A, "LTE2", LIGHTING)                             \
    X(light3_enable, 0x1B, "LTE3", LIGHTING)                             \
    X(clip_enable, 0x1C, "CPE", IGNORED)                                 \
    X(cull_enable, 0x1D, "BCE", RENDER)                                  \
    X(texture_enable, 0x1E, "TME", TEXTURE)                              \
    X(fog_enable, 0x1F, "FGE", RENDER)                                   \
    X(dither_enable, 0x20, "DTE", IGNORED)                               \
    X(blend_enable, 0x21, "ABE", RENDER)                                 \
    X(alpha_test_enable, 0x22, "ATE", RENDER)                            \
    X(depth_test_enable, 0x23, "ZTE", RENDER)                            \
    X(stencil_test_enable, 0x24, "STE", IGNORED)                         \
    X(antialias_enable, 0x25, "AAE", IGNORED)                            \
    X(patch_cull_enable, 0x26, "PCE", IGNORED)                           \
    X(color_test_enable, 0x27, "CTE", IGNORED)                           \
    X(logic_op_enable, 0x28, "LOE", IGNORED)                             \
    X(bone_select, 0x2A, "BOFS", MATRIX)                                 \
    X(bone_data, 0x2B, "BONE", MATRIX)                                   \
    X(morph_weight0, 0x2C, "MW0", IGNORED)                               \
    X(morph_weight1, 0x2D, "MW1", IGNORED)                               \
    X(morph_weight2, 0x2E, "MW2", IGNORED)                               \
    X(morph_weight3, 0x2F, "MW3", IGNORED)                               \
    X(morph_weight4, 0x30, "MW4", IGNORED)                               \
    X(morph_weight5, 0x31, "MW5", IGNORED)                               \
    X(morph_weight6, 0x32, "MW6", IGNORED)                               \
    X(morph_weight7, 0x33, "MW7", IGNORED)                               \
    X(patch_divisions, 0x36, "PSUB", IGNORED)                            \
    X(patch_primitive, 0x37, "PPRIM", IGNORED)                           \
    X(patch_facing, 0x38, "PFACE", IGNORED)                              \
    X(world_select, 0x3A, "WMS", MATRIX)                                 \
    X(world_data, 0x3B, "WORLD", MATRIX)                                 \
    X(view_select, 0x3C, "VMS", MATRIX) /* the loop notes its address */ \
    X(view_data, 0x3D, "VIEW", MATRIX)                                   \
    X(projection_select, 0x3E, "PMS", MATRIX)                            \
    X(projection_data, 0x3F, "PROJ", MATRIX)                             \
    X(texgen_select, 0x40, "TMS", MATRIX)                                \
    X(texgen_data, 0x41, "TMATRIX", MATRIX)                              \
    X(viewport_scale_x, 0x42, "XSCALE", RENDER)                          \
    X(viewport_scale_y, 0x43, "YSCALE", RENDER)                          \
    X(viewport_scale_z, 0x44, "ZSCALE", RENDER)                          \
    X(viewport_center_x, 0x45, "XPOS", RENDER)                           \
    X(viewport_center_y, 0x46, "YPOS", RENDER)                           \
    X(viewport_center_z, 0x47, "ZPOS", RENDER)                           \
    X(texture_scale_u, 0x48, "USCALE", TEXTURE)                          \
    X(texture_scale_v, 0x49, "VSCALE", TEXTURE)                          \
    X(texture_offset_u, 0x4A, "UOFFSET", TEXTURE)                        \
    X(texture_offset_v, 0x4B, "VOFFSET", TEXTURE)                        \
    X(screen_offset_x, 0x4C, "OFFSETX", RENDER)                          \
    X(screen_offset_y, 0x4D, "OFFSETY", RENDER)                          \
    X(shade_mode, 0x50, "SHADE", IGNORED)                                \
    X(reverse_normals, 0x51, "NREV", MATERIAL)                           \
    X(material_update, 0x53, "MATERIAL", MATERIAL)                       \
    X(material_emissive, 0x54, "MEC", MATERIAL)                          \
    X(material_ambient, 0x55, "MAC", MATERIAL)                           \
    X(material_diffuse, 0x56, "MDC", MATERIAL)                           \
    X(material_specular, 0x57, "MSC", MATERIAL)                          \
    X(material_alpha, 0x58, "MAA", MATERIAL)                             \
    X(specular_power, 0x5B, "MK", MATERIAL)                              \
    X(ambient_color, 0x5C, "AC", LIGHTING)                               \
    X(ambient_alpha, 0x5D, "AA", LIGHTING)                               \
    X(light_mode, 0x5E, "LMODE", MATERIAL)                               \
    X(light0_type, 0x5F, "LT0", LIGHTING)                                \
    X(light1_type, 0x60, "LT1", LIGHTING)                                \
    X(light2_type, 0x61, "LT2", LIGHTING)                                \
    X(light3_type, 0x62, "LT3", LIGHTING)                                \
    X(light0_position_x, 0x63, "LXP0", LIGHTING)                         \
    X(light0_position_y, 0x64, "LYP0", LIGHTING)                         \
    X(light0_position_z, 0x65, "LZP0", LIGHTING)                         \
    X(light1_position_x, 0x66, "LXP1", LIGHTING)                         \
    X(light1_position_y, 0x67, "LYP1", LIGHTING)                         \
    X(light1_position_z, 0x68, "LZP1", LIGHTING)                         \
    X(light2_position_x, 0x69, "LXP2", LIGHTING)                         \
    X(light2_position_y, 0x6A, "LYP2", LIGHTING)                         \
    X(light2_position_z, 0x6B, "LZP2", LIGHTING)                         \
    X(light3_position_x, 0x6C, "LXP3", LIGHTING)                         \
    X(light3_position_y, 0x6D, "LYP3", LIGHTING)                         \
    X(light3_position_z, 0x6E, "LZP3", LIGHTING)                         \
    X(light0_direction_x, 0x6F, "LXD0", LIGHTING)                        \
    X(light0_direction_y, 0x70, "LYD0", LIGHTING)                        \
    X(light0_direction_z, 0x71, "LZD0", LIGHTING)                        \
    X(light1_direction_x, 0x72, "LXD1", LIGHTING)                        \
    X(light1_direction_y, 0x73, "LYD1", LIGHTING)                        \
    X(light1_direction_z, 0x74, "LZD1", LIGHTING)                        \
    X(light2_direction_x, 0x75, "LXD2", LIGHTING)                        \
    X(light2_direction_y, 0x76, "LYD2", LIGHTING)                        \
    X(light2_direction_z, 0x77, "LZD2", LIGHTING)                        \
    X(light3_direction_x, 0x78, "LXD3", LIGHTING)                        \
    X(light3_direction_y, 0x79, "LYD3", LIGHTING)                        \
    X(light3_direction_z, 0x7A, "LZD3", LIGHTING)                        \
    X(light0_attenuation_constant, 0x7B, "LCA0", LIGHTING)               \
    X(light0_attenuation_linear, 0x7C, "LLA0", LIGHTING)                 \
    X(light0_attenuation_quadratic, 0x7D, "LQA0", LIGHTING)              \
    X(light1_attenuation_constant, 0x7E, "LCA1", LIGHTING)               \
    X(light1_attenuation_linear, 0x7F, "LLA1", LIGHTING)                 \
    X(light1_attenuation_quadratic, 0x80, "LQA1", LIGHTING)              \
    X(light2_attenuation_constant, 0x81, "LCA2", LIGHTING)               \
    X(light2_attenuation_linear, 0x82, "LLA2", LIGHTING)                 \
    X(light2_attenuation_quadratic, 0x83, "LQA2", LIGHTING)              \
    X(light3_attenuation_constant, 0x84, "LCA3", LIGHTING)               \
    X(light3_attenuation_linear, 0x85, "LLA3", LIGHTING)                 \
    X(light3_attenuation_quadratic, 0x86, "LQA3", LIGHTING)              \
    X(light0_spot_exponent, 0x87, "LKS0", LIGHTING)                      \
    X(light1_spot_exponent, 0x88, "LKS1", LIGHTING)                      \
    X(light2_spot_exponent, 0x89, "LKS2", LIGHTING)                      \
    X(light3_spot_exponent, 0x8A, "LKS3", LIGHTING)                      \
    X(light0_spot_cutoff, 0x8B, "LKO0", LIGHTING)                        \
    X(light1_spot_cutoff, 0x8C, "LKO1", LIGHTING)                        \
    X(light2_spot_cutoff, 0x8D, "LKO2", LIGHTING)                        \
    X(light3_spot_cutoff, 0x8E, "LKO3", LIGHTING)                        \
    X(light0_ambient, 0x8F, "LAC0", LIGHTING)                            \
    X(light0_diffuse, 0x90, "LDC0", LIGHTING)                            \
    X(light0_specular, 0x91, "LSC0", LIGHTING)                           \
    X(light1_ambient, 0x92, "LAC1", LIGHTING)                            \
    X(light1_diffuse, 0x93, "LDC1", LIGHTING)                            \
    X(light1_specular, 0x94, "LSC1", LIGHTING)                           \
    X(light2_ambient, 0x95, "LAC2", LIGHTING)                            \
    X(light2_diffuse, 0x96, "LDC2", LIGHTING)                            \
    X(light2_specular, 0x97, "LSC2", LIGHTING)                           \
    X(light3_ambient, 0x98, "LAC3", LIGHTING)                            \
    X(light3_diffuse, 0x99, "LDC3", LIGHTING)                            \
    X(light3_specular, 0x9A, "LSC3", LIGHTING)                           \
    X(cull_face, 0x9B, "CULL", RENDER)                                   \
    X(frame_buffer, 0x9C, "FBP", TARGET)                                 \
    X(frame_buffer_width, 0x9D, "FBW", TARGET)                           \
    X(depth_buffer, 0x9E, "ZBP", TARGET)                                 \
    X(depth_buffer_width, 0x9F, "ZBW", TARGET)                           \
    X(texture_address0, 0xA0, "TBP0", TEXTURE)                           \
    X(texture_address1, 0xA1, "TBP1", IGNORED)                           \
    X(texture_address2, 0xA2, "TBP2", IGNORED)                           \
    X(texture_address3, 0xA3, "TBP3", IGNORED)                           \
    X(texture_address4, 0xA4, "TBP4", IGNORED)                           \
    X(texture_address5, 0xA5, "TBP5", IGNORED)                           \
    X(texture_address6, 0xA6, "TBP6", IGNORED)                           \
    X(texture_address7, 0xA7, "TBP7", IGNORED)                           \
    X(texture_width0, 0xA8, "TBW0", TEXTURE)                             \
    X(texture_width1, 0xA9, "TBW1", IGNORED)                             \
    X(texture_width2, 0xAA, "TBW2", IGNORED)                             \
    X(texture_width3, 0xAB, "TBW3", IGNORED)                             \
    X(texture_width4, 0xAC, "TBW4", IGNORED)                             \
    X(texture_width5, 0xAD, "TBW5", IGNORED)                             \
    X(texture_width6, 0xAE, "TBW6", IGNORED)                             \
    X(texture_width7, 0xAF, "TBW7", IGNORED)                             \
    X(clut_address, 0xB0, "CBP", TEXTURE)                                \
    X(clut_address_high, 0xB1, "CBW", TEXTURE)                           \
    X(transfer_source, 0xB2, "XBP1", STORED)                             \
    X(transfer_source_width, 0xB3, "XBW1", STORED)                       \
    X(transfer_destination, 0xB4, "XBP2", STORED)                        \
    X(transfer_destination_width, 0xB5, "XBW2", STORED)                  \
    X(texture_size0, 0xB8, "TSIZE0", TEXTURE)                            \
    X(texture_size1, 0xB9, "TSIZE1", IGNORED)                            \
    X(texture_size2, 0xBA, "TSIZE2", IGNORED)                            \
    X(texture_size3, 0xBB, "TSIZE3", IGNORED)                            \
    X(texture_size4, 0xBC, "TSIZE4", IGNORED)                            \
    X(texture_size5, 0xBD, "TSIZE5", IGNORED)                            \
    X(texture_size6, 0xBE, "TSIZE6", IGNORED)                            \
    X(texture_size7, 0xBF, "TSIZE7", IGNORED)                            \
    X(texture_map_mode, 0xC0, "TMAP", IGNORED)                           \
    X(texture_shade, 0xC1, "TSHADE", IGNORED)                            \
    X(texture_mode, 0xC2, "TMODE", TEXTURE)                              \
    X(texture_format, 0xC3, "TPF", TEXTURE)                              \
    X(clut_load, 0xC4, "CLOAD", TEXTURE)                                 \
    X(clut_mode, 0xC5, "CLUT", TEXTURE)                                  \
    X(texture_filter, 0xC6, "TFLT", TEXTURE)                             \
    X(texture_wrap, 0xC7, "TWRAP", TEXTURE)                              \
    X(texture_level, 0xC8, "TBIAS", IGNORED)                             \
    X(texture_function, 0xC9, "TFUNC", TEXTURE)                          \
    X(texture_env_color, 0xCA, "TEC", IGNORED)                           \
    X(texture_flush, 0xCB, "TFLUSH", STORED)                             \
    X(texture_sync, 0xCC, "TSYNC", IGNORED)                              \
    X(fog_far, 0xCD, "FOG1", LIGHTING)                                   \
    X(fog_distance, 0xCE, "FOG2", LIGHTING)                              \
    X(fog_color, 0xCF, "FC", LIGHTING)                                   \
    X(texture_slope, 0xD0, "TSLOPE", IGNORED)                            \
    X(frame_format, 0xD2, "FPF", TARGET)                                 \
    X(clear_mode, 0xD3, "CMODE", RENDER)                                 \
    X(scissor_start, 0xD4, "SCISSOR1", RENDER)                           \
    X(scissor_end, 0xD5, "SCISSOR2", RENDER)                             \
    X(depth_min, 0xD6, "MINZ", RENDER)                                   \
    X(depth_max, 0xD7, "MAXZ", RENDER)                                   \
    X(color_test, 0xD8, "CTEST", IGNORED)                                \
    X(color_reference, 0xD9, "CREF", IGNORED)                            \
    X(color_mask, 0xDA, "CMSK", IGNORED)                                 \
    X(alpha_test, 0xDB, "ATEST", RENDER)                                 \
    X(stencil_test, 0xDC, "STEST", IGNORED)                              \
    X(stencil_op, 0xDD, "SOP", IGNORED)                                  \
    X(depth_test, 0xDE, "ZTEST", RENDER)                                 \
    X(blend_mode, 0xDF, "BLEND", RENDER)                                 \
    X(blend_fix_a, 0xE0, "FIXA", RENDER)                                 \
    X(blend_fix_b, 0xE1, "FIXB", RENDER)                                 \
    X(dither0, 0xE2, "DITH0", IGNORED)                                   \
    X(dither1, 0xE3, "DITH1", IGNORED)                                   \
    X(dither2, 0xE4, "DITH2", IGNORED)                                   \
    X(dither3, 0xE5, "DITH3", IGNORED)                                   \
    X(logic_op, 0xE6, "LOP", IGNORED)                                    \
    X(depth_mask, 0xE7, "ZMSK", RENDER)                                  \
    X(pixel_mask_color, 0xE8, "PMSKC", IGNORED)                          \
    X(pixel_mask_alpha, 0xE9, "PMSKA", IGNORED)                          \
    X(transfer_start, 0xEA, "XSTART", TRANSFER)                          \
    X(transfer_source_position, 0xEB, "XPOS1", STORED)                   \
    X(transfer_destination_position, 0xEC, "XPOS2", STORED)              \
    X(transfer_size, 0xEE, "XSIZE", STORED)

// The fixed 8-bit base makes every byte a valid value of this type, even one without an
// enumerator. Number 0x03 has no row, yet ge_command_of(0x03000000) is well defined, so a switch
// over a command read from a list needs a default case. It also means an enumerator above 0xFF
// does not compile.
enum class GeCommand : std::uint8_t {
// The mnemonic and flags are dropped in this expansion, which is why the list can be used here
// before shorthands such as LIST and RENDER exist.
#define VARNEL_GE_COMMAND_ENUM(command, number, mnemonic, flags) command = number,
    VARNEL_GE_COMMAND_TABLE(VARNEL_GE_COMMAND_ENUM)
#undef VARNEL_GE_COMMAND_ENUM
};

// Widens to an unsigned 32-bit value first. Shifting the 8-bit value directly would promote it to
// a signed int, where a number of 0x80 or more reaches the sign bit when moved up by 24.
constexpr std::uint32_t ge_number(GeCommand command) { return static_cast<std::uint32_t>(command); }
// The list word of a command: its number in the top byte over a 24-bit argument.
constexpr std::uint32_t ge_word(GeCommand command, std::uint32_t argument = 0) {
    // The mask keeps a stray high bit of the argument out of the command byte. For example,
    // clut_mode (0xC5) with argument 0x1234 gives 0xC5001234, and with no argument 0xC5000000.
    return (ge_number(command) << 24) | (argument & 0xFFFFFF);
}
// The command of a list word, which may be a number without a row.
constexpr GeCommand ge_command_of(std::uint32_t word) { return static_cast<GeCommand>(word >> 24); }

namespace ge_command_table_detail {

// Shorthands of the rows' flags, which are read only here.
inline constexpr std::uint32_t LIST = ge_flag::list;
// These names have to match the flag words written in the rows exactly, since the macro pastes
// them into kRows as ordinary expressions. A new flag therefore needs a constant in ge_flag and a
// shorthand here before a row can use it.
inline constexpr std::uint32_t FLOW = ge_flag::flow;
inline constexpr std::uint32_t DRAW = ge_flag::draw;
inline constexpr std::uint32_t SIGNAL = ge_flag::signal;
inline constexpr std::uint32_t STORED = ge_flag::stored;
inline constexpr std::uint32_t ADDRESS = ge_flag::address;
inline constexpr std::uint32_t VERTEX = ge_flag::vertex;
inline constexpr std::uint32_t RENDER = ge_flag::render;
inline constexpr std::uint32_t TEXTURE = ge_flag::texture;
inline constexpr std::uint32_t MATRIX = ge_flag::matrix;
inline constexpr std::uint32_t LIGHTING = ge_flag::lighting;
inline constexpr std::uint32_t MATERIAL = ge_flag::material;
inline constexpr std::uint32_t TARGET = ge_flag::target;
inline constexpr std::uint32_t TRANSFER = ge_flag::transfer;
inline constexpr std::uint32_t IGNORED = ge_flag::ignored;

// Both views refer to string literals, so a row, and any view handed out from it, stays valid for
// the whole run of the program.
struct CommandRow {
    std::uint32_t number;
    std::string_view name;
    std::string_view mnemonic;
    std::uint32_t flags;
};

// The name is made by stringizing the first column, so it cannot drift from the enumerator. The
// flags are evaluated here, inside the namespace that holds their shorthands. The array is inline,
// so the whole program shares one copy and the pointers in kIndex are the same in each source
// file.
inline constexpr CommandRow kRows[] = {
#define VARNEL_GE_COMMAND_ROW(command, number, mnemonic, flags) {number, #command, mnemonic, flags},
    VARNEL_GE_COMMAND_TABLE(VARNEL_GE_COMMAND_ROW)
#undef VARNEL_GE_COMMAND_ROW
};

// Each number must be greater than the one before, which rules out duplicates as well as disorder.
// Gaps are allowed: 0x02 followed by 0x04 passes, while 0x04 followed by 0x04 fails.
constexpr bool rows_are_in_number_order() {
    std::uint32_t previous = 0;
    // The first row is exempt from the comparison. NOP is number 0, which would otherwise fail
    // against the starting value of `previous`, also 0.
    bool first = true;
    for (const CommandRow& row : kRows) {
        // The upper bound matters as much as the order, because the number is later used as an
        // index into tables of 256 entries.
        if (row.number > 0xFF || (!first && row.number <= previous)) return false;
        previous = row.number;
        first = false;
    }
    return true;
}
static_assert(rows_are_in_number_order(), "GE commands must be listed once each, in order");

// A row is ignored, run by the list loop, or has a handler that keeps or changes something.
constexpr bool rows_say_what_they_do() {
    // The three tests reject a row without flags, a row that is `ignored` together with anything
    // else, and a flow, draw or signal row that lacks `list`. For instance, LIST | DRAW passes,
    // while DRAW alone or IGNORED | RENDER fails.
    for (const CommandRow& row : kRows) {
        // Because no row may have zero flags, a result of 0 from ge_flags means exactly that the
        // number is no command.
        if (row.flags == 0) return false;
        if ((row.flags & IGNORED) != 0 && row.flags != IGNORED) return false;
        // Without `list`, such a row would be expected to have a state handler, and the binding
        // check would then demand one.
        if ((row.flags & (FLOW | DRAW | SIGNAL)) != 0 && (row.flags & LIST) == 0) return false;
    }
    return true;
}
static_assert(rows_say_what_they_do(), "every GE command row needs a consistent category");

// The row of each number; nullptr where the number is no command.
constexpr std::array<const CommandRow*, 256> make_index() {
    // The braces set all 256 entries to null, so numbers without a row need no further step.
    std::array<const CommandRow*, 256> index{};
    // The loop variable has to be a reference: its address is then that of the element in kRows,
    // which lives as long as the program. The address of a copy would dangle, and the table could
    // not be a compile-time constant. The index is in range because the order check above limits
    // numbers to 0xFF.
    for (const CommandRow& row : kRows) index[row.number] = &row;
    return index;
}
// Built at compile time, so a lookup at run time is one array read, and no start-up order has to
// be respected by other static objects that query it.
inline constexpr std::array<const CommandRow*, 256> kIndex = make_index();

}  // namespace ge_command_table_detail

// Whether the number has a row.
constexpr bool ge_is_command(std::uint32_t number) {
    // The range test must come first, since it keeps the array read in bounds. Thus 300 gives
    // false without touching the table, 0x03 gives false from its null entry, and 0x04 gives true.
    return number < 256 && ge_command_table_detail::kIndex[number] != nullptr;
}
// The command's flags (ge_flag); 0 for a number that is no command.
constexpr std::uint32_t ge_flags(std::uint32_t number) {
    // Accepts any 32-bit number, including one above 255, because the row is followed only after
    // ge_is_command has confirmed it.
    return ge_is_command(number) ? ge_command_table_detail::kIndex[number]->flags : 0;
}
// A value made by ge_command_of may still lack a row, so this form goes through the same test and
// can also return 0.
constexpr std::uint32_t ge_flags(GeCommand command) { return ge_flags(ge_number(command)); }
constexpr bool ge_has(GeCommand command, std::uint32_t flag) {
    // With several flags combined, one shared bit is enough. SIGNAL is LIST | FLOW | SIGNAL, so
    // asking it for flow | draw gives true although it does not draw. To require all of them,
    // compare the masked flags with the mask itself.
    return (ge_flags(command) & flag) != 0;
}
// "VADDR", "TBP0"; empty for a number that is no command.
constexpr std::string_view ge_mnemonic(std::uint32_t number) {
    // An empty view is returned instead of null text, so the result can be compared or printed as
    // a view without a test. It is a string_view: pass its length along where a C string is
    // expected.
    return ge_is_command(number) ? ge_command_table_detail::kIndex[number]->mnemonic
                                 : std::string_view{};
}
constexpr std::string_view ge_mnemonic(GeCommand command) {
    return ge_mnemonic(ge_number(command));
}
// The enumerator's name ("vertex_address"); empty for a number that is no command.
constexpr std::string_view ge_name(std::uint32_t number) {
    // Follows the C++ spelling, which can differ from the mnemonic: number 0x01 is
    // "vertex_address" here and "VADDR" there. Renaming an enumerator changes this text too.
    return ge_is_command(number) ? ge_command_table_detail::kIndex[number]->name
                                 : std::string_view{};
}

// Whether `command` lies in [first, last], for the traces that follow blocks of commands.
constexpr bool ge_within(std::uint32_t number, GeCommand first, GeCommand last) {
    // Both ends count, and numbers without a row inside the span count as well. The range
    // light0_enable to dither_enable covers 0x18 to 0x20. If `last` comes before `first`, the
    // result is false for every number. Since the comparison uses numbers, a new row placed
    // between two limits joins the range without further changes.
    return number >= ge_number(first) && number <= ge_number(last);
}

}  // namespace varnel::gpu
