#pragma once
// The GE command interpreter: runs display lists out of guest memory, keeps the register file
// and the decoded render state, and reports draws, signals and block transfers through sinks.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "gpu/ge/draw_call.h"
#include "gpu/ge/ge_command_table.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel::gpu {

struct BlockTransfer {
    std::uint32_t src_address = 0;
    std::uint32_t src_stride = 0;
    std::uint32_t src_x = 0;
    std::uint32_t src_y = 0;
    std::uint32_t dst_address = 0;
    std::uint32_t dst_stride = 0;
    std::uint32_t dst_x = 0;
    std::uint32_t dst_y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytes_per_pixel = 2;
};

// Four consecutive control points from `first` (a column or a row) and their weights at one
// sample of a patch.
struct PatchSampleWeights {
    std::int32_t first = 0;
    float weight[4] = {};
};

// A command the interpreter ignored: how often, and the argument it first came with.
struct IgnoredCommand {
    std::uint64_t count = 0;
    std::uint32_t first = 0;
};

// What the traces of one interpreter have printed, so that each line comes once.
struct GeTracesSeen {
    // opcode -> argument -> times seen, for the material and lighting traces.
    std::map<std::uint32_t, std::map<std::uint32_t, std::uint64_t>> material;
    std::map<std::uint32_t, std::map<std::uint32_t, std::uint64_t>> lighting;
    // The registers a lit draw keys on -> times drawn.
    std::map<std::vector<std::uint32_t>, std::uint64_t> lit_draws;
    // A patch draw's command, argument, divisions, primitive, facing and vertex type -> times.
    std::map<std::array<std::uint32_t, 6>, std::uint64_t> patches;
};

class GeState {
public:
    using DrawSink = std::function<void(const DrawCall&)>;
    using SignalSink = std::function<void(std::uint32_t code, std::uint32_t address)>;
    using TransferSink = std::function<void(const BlockTransfer&)>;

    // Commands one run executes at most, so a list that loops forever still returns.
    static constexpr std::uint32_t kCommandLimit = 2000000;
    // Calls nested deeper than this are skipped: well-formed lists pair every CALL with a RET.
    static constexpr std::size_t kCallDepthLimit = 1024;
    // Indexed draws spanning more vertices than 16-bit rebased indices can address are dropped.
    static constexpr std::uint64_t kMaxSpan = 65536;

    GeState();

    // Runs the list from `address` until `stall` (0: none), END, unmapped memory or the command
    // limit; answers the address of the next command to run.
    std::uint32_t execute(const quorvex::GuestMemory& memory, std::uint32_t address,
                          std::uint32_t stall, bool& reached_end);

    void set_draw_sink(DrawSink sink) { draw_sink = std::move(sink); }
    void set_signal_sink(SignalSink sink) { signal_sink = std::move(sink); }
    void set_transfer_sink(TransferSink sink) { transfer_sink = std::move(sink); }
    void set_raw_vertices(bool raw, bool decode_beside) {
        raw_vertices_enabled = raw;
        decode_beside_raw = decode_beside;
    }
    std::uint32_t view_matrix_source() const { return view_source; }

    // Prints the table of commands this interpreter ignored; nothing when it is empty.
    void report_ignored_commands() const;

    // The last argument of every command, by number.
    std::uint32_t regs[256] = {};
    std::uint32_t reg(GeCommand command) const { return regs[ge_number(command)]; }
    RenderTarget target;
    TextureState texture;
    BlendState blend;
    DepthState depth;
    AlphaTestState alpha_test;
    ViewportState viewport;
    bool cull = false;
    std::uint8_t cull_face = 0;
    bool clear_mode = false;
    std::uint32_t clear_flags = 0;
    std::uint32_t material_ambient = 0xFFFFFFFF;
    bool lighting = false;
    LightingState lights;
    FogState fog;
    std::uint64_t lighting_generation = 1;
    std::uint64_t material_generation = 1;
    std::uint32_t vertex_type = 0;
    std::uint32_t vertex_address = 0;
    std::uint32_t index_address = 0;
    std::uint32_t base = 0;
    std::uint32_t offset = 0;
    float world[16] = {};
    float view[16] = {};
    float projection[16] = {};
    float texgen[16] = {};
    float bone_matrices[96] = {};
    std::uint32_t world_index = 0;
    std::uint32_t view_index = 0;
    std::uint32_t view_source = 0;
    std::uint32_t projection_index = 0;
    std::uint32_t texgen_index = 0;
    std::uint32_t bone_index = 0;
    std::vector<std::uint32_t> call_stack;
    DrawCall draw;
    std::vector<std::uint16_t> sparse_indices;
    std::vector<Vertex> sparse_vertices;
    // Reused by patches: control indices and points, and the sample weights along u and v.
    std::vector<std::uint32_t> patch_indices;
    std::vector<Vertex> control_points;
    std::vector<PatchSampleWeights> patch_u_weights;
    std::vector<PatchSampleWeights> patch_v_weights;
    DrawSink draw_sink;
    SignalSink signal_sink;
    TransferSink transfer_sink;
    std::uint64_t draw_count = 0;
    std::uint64_t vertex_count = 0;
    std::uint64_t ignored_count = 0;
    bool raw_vertices_enabled = false;
    bool decode_beside_raw = false;

    // Copies the render state into a draw (not its primitive, vectors, count or raw members).
    void fill_draw_state(DrawCall& out) const;

private:
    friend struct GeCommands;

    void handle_command(const quorvex::GuestMemory& memory, std::uint32_t opcode,
                        std::uint32_t argument);
    void draw_primitive(const quorvex::GuestMemory& memory, std::uint32_t argument);
    void draw_patch(const quorvex::GuestMemory& memory, std::uint32_t opcode,
                    std::uint32_t argument);
    std::uint32_t decode_sparse_primitive(const quorvex::GuestMemory& memory, std::uint32_t first,
                                          std::uint32_t stride);
    std::uint32_t relative_address(std::uint32_t argument) const {
        return (((argument & 0xFFFFFF) | base) + offset) & 0x0FFFFFFF;
    }
    void push_call(std::uint32_t return_address);
    void trace_unhandled(std::uint32_t code, std::uint32_t argument);
    void block_transfer(std::uint32_t argument);
    void trace_lit_draw();

    std::map<std::uint32_t, IgnoredCommand> ignored_commands;
    GeTracesSeen traces_seen;
};

// The aspect at which the game picture is shown; perspective draws are widened to it.
void set_view_aspect(float aspect);
float view_aspect();

// The record of guest copies out of VRAM that the frame-buffer texture trace consults.
void note_vram_copy(std::uint32_t destination, std::uint32_t source, std::uint32_t size);
bool find_vram_copy(std::uint32_t address, std::uint32_t& source, std::uint32_t& destination);

}  // namespace varnel::gpu
