// Draw submission: one guest draw into the frame being recorded, through the direct path (an
// index list over the draw's own vertices, merged with its neighbours when the state agrees) or
// the expanded path (triangulated vertices drawn at once).

#include "gpu/vulkan/draw_submit.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>

#include "gpu/ge/vertex_decode.h"
#include "gpu/vulkan/draw_trace.h"
#include "gpu/vulkan/interpolation_frames.h"
#include "gpu/vulkan/perf.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

// Takes a guest draw from the renderer's entry point to Vulkan commands. The hook and the observer
// come first; then Impl::submit plans the vertices, writes uniform blocks and vertex data into one
// mapped arena, picks pipeline and textures, opens the pass if needed and records. DrawPlan
// carries the decisions of one draw from step to step, while DrawSubmission keeps what outlives
// it: cached blocks and their offsets, the last recorded state and the open merged group. A merged
// group is recorded only when it is flushed, so that has to happen before its state or pass
// changes.
struct SubmitSwitches {
    bool no_direct = env_set("NO_DIRECT_VERTICES");
    bool check_direct = env_set("CHECK_DIRECT_VERTICES");
    bool no_compact = env_set("NO_COMPACT_VERTICES");
    bool no_merge = env_set("NO_DRAW_MERGE");
    bool no_tight_merge = env_set("NO_TIGHT_MERGE");
    bool no_clear_load = env_set("NO_CLEAR_LOAD");
    bool no_fb_textures = env_set("NO_FB_TEXTURES");
    // Asking for the decode check turns GPU decoding on even where GPU_DECODE turns it off.
    bool check_gpu_decode = env_set("CHECK_GPU_DECODE");
    bool trace_fb_textures = env_set("TRACE_FB_TEXTURES");
    bool traces = env_set("TRACE_GE") || env_set("TRACE_3D") || env_set("TRACE_SPRITES") ||
                  env_set("TRACE_LIGHTING") || env_set("TRACE_FB_TEXTURES");
    bool frame_statistics =
        env_set("TRACE_3D") || env_set("TRACE_CAMERA") || env_set("FIND_CAMERA");
    // Background decoding on the GPU is on unless the variable names another value.
    bool gpu_decode_off = [] {
        // Unset and "1" both leave GPU decoding on; "0" turns it off.
        const auto value = env("GPU_DECODE");
        return value && *value != "1";
    }();
};

const SubmitSwitches& switches() {
    static const SubmitSwitches s;
    return s;
}

// One count for vertex and index space together, so the two share the same reporting interval.
std::atomic<std::uint64_t> out_of_space_count{0};

VkDeviceSize round_up(VkDeviceSize value, VkDeviceSize alignment) {
    // Divides instead of masking, so the alignment need not be a power of two, only nonzero. 100
    // rounded to 64 gives 128, and 128 stays 128.
    return (value + alignment - 1) / alignment * alignment;
}

bool has_weights(std::uint32_t vertex_type) { return ((vertex_type >> 9) & 3) != 0; }

// The decode block: stride, type, packed component offsets, position offset, material colour,
// check index, two zero words, then the bones as rows (m0, m1, m2, 0).
void build_decode_block(const DrawCall& draw, bool material, std::uint32_t check_index,
                        std::vector<std::uint8_t>& out) {
    const VertexFormat format = vertex_format(draw.vertex_type);
    // An absent component has a negative offset and is packed as 0xFF, so a real offset of 255
    // could not be told from it.
    const auto packed = [](std::int32_t offset) -> std::uint32_t {
        return offset < 0 ? 0xFFu : std::uint32_t(offset) & 0xFF;
    };
    std::uint32_t words[8] = {
        draw.raw_stride,
        draw.vertex_type,
        packed(format.weight_offset) | packed(format.uv_offset) << 8 |
            packed(format.color_offset) << 16 | packed(format.normal_offset) << 24,
        format.position_offset < 0 ? 0u : std::uint32_t(format.position_offset),
        material ? draw.material_ambient : 0xFFFFFFFFu,
        check_index,
        0,
        0};
    std::uint32_t bones = 0;
    if (has_weights(draw.vertex_type) && draw.bone_matrices) {
        // Bits 14 to 16 of the vertex type hold the number of bones less one: a field of 3 means
        // four bones and a block of 32 + 4 * 64 = 288 bytes.
        bones = std::min<std::uint32_t>(((draw.vertex_type >> 14) & 7) + 1, 8);
    }
    out.assign(32 + 64 * bones, 0);
    std::memcpy(out.data(), words, sizeof words);
    for (std::uint32_t b = 0; b < bones; ++b) {
        float rows[16] = {};
        for (int r = 0; r < 4; ++r) {
            // The guest keeps twelve floats a bone, four rows of three; each row is padded to four
            // floats here. Row 2 of bone 1 is read from float 18 and lands at byte 128 of the
            // block.
            for (int c = 0; c < 3; ++c) rows[r * 4 + c] = draw.bone_matrices[b * 12 + r * 3 + c];
        }
        std::memcpy(out.data() + 32 + 64 * b, rows, sizeof rows);
    }
}

}  // namespace

bool same_state(const DrawStateA& a, const DrawStateA& b) {
    // Viewport, scissor and push block are compared as bytes, so a NaN equals itself and cannot
    // split every group. Zero and minus zero count as different, which costs a group but never
    // draws with the wrong state.
    return a.pipeline == b.pipeline && a.texture_set == b.texture_set && a.offsets == b.offsets &&
           std::memcmp(&a.viewport, &b.viewport, sizeof a.viewport) == 0 &&
           std::memcmp(&a.scissor, &b.scissor, sizeof a.scissor) == 0 &&
           a.blend_constants == b.blend_constants &&
           std::memcmp(a.push.data(), b.push.data(), sizeof a.push) == 0;
}

void report_out_of_space(const char* what) {
    const std::uint64_t before = out_of_space_count.fetch_add(1);
    // Prints the first shortage and then every 600th, so the line after the first one reports 601.
    if (before % 600 != 0) return;
    std::cout << "[render] a frame ran out of " << what
              << " space; the draws past it are not drawn (" << before + 1 << " so far)"
              << std::endl;
}

// Finds a clear that covers the whole picture, so that the pass can be begun with that known. Bit
// 0 of the result stands for colour and bit 1 for depth. Each doubt gives 0, because a clear of
// part of the picture must keep the rest.
std::uint32_t pass_load_flags(const DrawCall& draw) {
    if (!draw.clear_mode || !draw.through || draw.prim != PrimitiveType::sprites) return 0;
    if (switches().no_clear_load || perf::alternate_off(perf::NewPath::clearload)) return 0;
    const ViewportState& v = draw.viewport;
    if (v.scissor_x1 != 0 || v.scissor_y1 != 0 || v.scissor_x2 < 479 || v.scissor_y2 < 271)
        return 0;
    // A sprite is two opposite corners, which may come in either order, hence the minimum and
    // maximum below. A draw without decoded vertices cannot be judged and gives 0.
    if (draw.vertices.size() != 2 || !draw.indices.empty()) return 0;
    const Vertex& a = draw.vertices[0];
    const Vertex& b = draw.vertices[1];
    if (std::min(a.x, b.x) > 0 || std::min(a.y, b.y) > 0 || std::max(a.x, b.x) < 480 ||
        std::max(a.y, b.y) < 272)
        return 0;
    std::uint32_t flags = 0;
    // Colour counts only when alpha is cleared with it, since a channel left out must keep its
    // contents: clear flags 7 give 3, 5 give 2 and 1 gives 0.
    if ((draw.clear_flags & 3) == 3) flags |= 1;
    if (draw.clear_flags & 4) flags |= 2;
    return flags;
}

DrawSubmission& DrawRecording::submission() {
    if (!submission_) {
        // A shared pointer takes its deleter here, where the type is complete; the header only
        // declares it. The hook is fetched once, with the object.
        submission_ = std::make_shared<DrawSubmission>();
        // The game layer's draw hook: it may replace a guest draw by the draws it fills in.
        if (const auto observe = game().observe_draw) submission_->hook = observe;
    }
    return *submission_;
}

void DrawRecording::forget_bindings() {
    if (submission_) submission_->forget();
}

void DrawRecording::flush_group(VkCommandBuffer cmd, const GpuResources& bufs) {
    // The group's viewport, pipeline, sets and push block were recorded when it opened. This adds
    // only the buffers and the draw, so a caller that is about to change any of that state has to
    // flush first.
    DrawSubmission* s = submission_.get();
    if (!s || !s->group.open) return;
    perf::SplitScope timed(perf::Split::record);
    DrawGroup& g = s->group;
    g.open = false;
    const VkDeviceSize base = g.vertex_base;
    vkCmdBindVertexBuffers(cmd, 0, 1, &bufs.vertex_buffer().buffer, &base);
    vkCmdBindIndexBuffer(cmd, bufs.index_buffer().buffer, g.index_start, VK_INDEX_TYPE_UINT16);
    // Indices count from the group's first vertex. For raw vertices the byte offset of that vertex
    // also travels as the first instance, which a Vulkan vertex shader can read from its instance
    // index.
    vkCmdDrawIndexed(cmd, g.index_count, 1, 0, 0, g.raw ? std::uint32_t(g.vertex_base) : 0);
    perf::count_recorded_draws(1);
}

namespace {

bool write_uniform(GpuResources& bufs, const void* bytes, std::uint32_t size,
                   std::uint32_t& offset) {
    // Uniform blocks share the arena with the vertices. Vulkan wants dynamic offsets in multiples
    // of the device's uniform alignment, so the start is rounded up. When there is no room,
    // neither the arena nor `offset` changes.
    const VkDeviceSize at = round_up(bufs.vertex_offset(), bufs.uniform_alignment());
    if (at + size > bufs.vertex_limit()) {
        report_out_of_space("vertex");
        return false;
    }
    std::memcpy(static_cast<std::uint8_t*>(bufs.vertex_buffer().mapped) + at, bytes, size);
    offset = std::uint32_t(at);
    bufs.use_vertices_to(at + size);
    return true;
}

// The dynamic state, pipeline, sets and push block of `state` that differ from the recorded ones.
void record_state(VkCommandBuffer cmd, DrawRecording& rec, const GpuResources& bufs,
                  DrawSubmission& s, const DrawStateA& state) {
    perf::SplitScope timed(perf::Split::record);
    // Without a valid record nothing is known about the command buffer, so every comparison on it
    // counts as a difference. The pipeline and the uniform offsets have their own records and are
    // tested apart from this flag.
    const bool valid = s.recorded_valid;
    const DrawStateA& old = s.recorded;
    if (!valid || std::memcmp(&old.viewport, &state.viewport, sizeof state.viewport) != 0) {
        const VkViewport v{state.viewport.x,         state.viewport.y,
                           state.viewport.width,     state.viewport.height,
                           state.viewport.min_depth, state.viewport.max_depth};
        vkCmdSetViewport(cmd, 0, 1, &v);
    }
    if (!valid || !(old.blend_constants == state.blend_constants)) {
        vkCmdSetBlendConstants(cmd, state.blend_constants.data());
    }
    if (!valid || std::memcmp(&old.scissor, &state.scissor, sizeof state.scissor) != 0) {
        const VkRect2D rect{{state.scissor.x, state.scissor.y},
                            {state.scissor.width, state.scissor.height}};
        vkCmdSetScissor(cmd, 0, 1, &rect);
    }
    if (rec.bind_pipeline(state.pipeline))
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, state.pipeline);
    if (!valid || old.texture_set != state.texture_set) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, bufs.pipeline_layout(), 0, 1,
                                &state.texture_set, 0, nullptr);
    }
    // Set 1 stays the same set; a change in any of its three dynamic offsets (lights, object,
    // decode) still needs a new bind.
    if (!s.offsets_bound || s.bound_offsets != state.offsets) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, bufs.pipeline_layout(), 1, 1,
                                &bufs.uniform_set(), 3, state.offsets.data());
        s.bound_offsets = state.offsets;
        s.offsets_bound = true;
    }
    if (!valid || std::memcmp(old.push.data(), state.push.data(), sizeof state.push) != 0) {
        vkCmdPushConstants(cmd, bufs.pipeline_layout(),
                           VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, push_size,
                           state.push.data());
    }
    s.recorded = state;
    s.recorded_valid = true;
}

}  // namespace

void VulkanRenderer::submit(const DrawCall& draw, const quorvex::GuestMemory& memory) {
    if (!impl_ || !impl_->available) return;
    DrawSubmission& s = impl_->draw_rec.submission();
    // The replacement draws come back through this method, and the flag keeps the hook from seeing
    // them again. A hook that returns true with an empty list drops the draw. The observer sees
    // the replacements, not the draw they stand for.
    if (!s.replacing && s.hook) {
        std::vector<DrawCall> replacement;
        if (s.hook(draw, memory, replacement)) {
            s.replacing = true;
            for (const DrawCall& d : replacement) submit(d, memory);
            s.replacing = false;
            return;
        }
    }
    if (observer_) observer_(draw, memory);
    impl_->submit(draw, memory);
}

// Says whether draws may leave decoding to the GPU. Whatever reads decoded vertices on the CPU
// forbids it: an observer that needs them, the traces and the direct-vertex check. Raw draws also
// use the direct path and read the vertex buffer as storage, so both must be available.
bool VulkanRenderer::gpu_decode() const {
    if (!impl_ || !impl_->available) return false;
    if (observer_ && observer_needs_vertices_) return false;
    if (!impl_->core.vertex_buffer_storage()) return false;
    const SubmitSwitches& sw = switches();
    if (sw.gpu_decode_off && !sw.check_gpu_decode) return false;
    if (sw.no_direct || sw.check_direct || sw.traces) return false;
    return !perf::alternate_off(perf::NewPath::direct) &&
           !perf::alternate_off(perf::NewPath::gpudecode);
}

namespace {

// What the steps of one draw's submission decide, each handing it to the next.
struct DrawPlan {
    bool raw = false;     // the guest's own vertices, decoded on the GPU
    bool direct = false;  // an index list over the draw's vertices instead of expanded ones
    DrawSwitches on;
    std::uint32_t elements = 0;
    // A view of the draw's own vertices or of the compacted ones in DrawSubmission; it holds only
    // until that list is filled again by a later draw.
    std::span<const Vertex> source;
    bool checking = false;  // a raw draw under the decode check
    bool checked = false;   // ... that has room in the slot's share
    std::uint32_t check_index = 0;
    bool textured = false;
    FramebufferTexture fb_texture;
    Squeeze squeeze;
    bool squeezed = false;
    bool merge = false;
    bool recording = false;
    bool skinned = false;
    std::vector<GpuVertex>* replay_vertices = nullptr;
    // The all-ones value means that no vertex copy was kept for the in-between frames.
    std::uint32_t replay_index = 0xFFFFFFFFu;
    VkDeviceSize start = 0;
    std::uint64_t index_start = 0;
    // Where the draw's data ends in the arena; the arena is moved on to this point once the draw
    // is recorded.
    std::uint64_t data_end = 0;
    std::uint32_t stride = 0;
    PipelineKey key;
    DrawStateA state;
};

// In-between frames fall due while the guest is still drawing: keep them on time.
void poll_presents_between(const Presenter& present, DrawSubmission& s) {
    // Checks the clock on every 16th draw only. The count advances only while in-between frames
    // are being presented.
    if (!present.presenting_between() || (++s.present_polls & 15) != 0 || !present.can_poll())
        return;
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    present.poll(std::int64_t(now.count()), false, false);
}

// The direct path's indices against the expanded vertices, for the direct-vertex check.
void compare_direct(DrawRecording& rec, const DrawSubmission& s, const DrawCall& draw,
                    const DrawPlan& p) {
    rec.count_direct_compared();
    bool agree = s.expanded.size() == s.indices.size();
    for (std::size_t i = 0; agree && i < s.indices.size(); ++i) {
        // Expands through the index list what the other path expanded directly, then compares the
        // bytes of each vertex. Equal lengths are required first, which also keeps the index into
        // the expanded list in range.
        const GpuVertex v =
            to_gpu_vertex(draw.vertices[s.indices[i]], p.on.material, draw.material_ambient);
        agree = std::memcmp(&v, &s.expanded[i], sizeof v) == 0;
    }
    // The count goes up only for a draw that differs, because the left side is tested first. The
    // first 20 are printed; later ones are still counted.
    if (!agree && rec.count_direct_differed() <= 20) {
        std::cout << "[direct-check] draw " << rec.draws_submitted() << " prim=" << int(draw.prim)
                  << " count=" << p.elements << " vertices=" << draw.vertices.size() << " expanded "
                  << s.expanded.size() << " indices " << s.indices.size() << " differ\n";
    }
}

// The draw's path and its vertices: indices over the draw's own (compacted where that pays) or
// the expanded triangles. False when there is nothing to draw.
bool plan_vertices(DrawSubmission& s, DrawRecording& rec, bool vertex_storage, std::uint64_t frame,
                   const DrawCall& draw, DrawPlan& p) {
    const SubmitSwitches& sw = switches();
    // A raw draw may come without decoded vertices, so only a draw that has neither form is
    // dropped here.
    p.raw = draw.raw_vertices != nullptr && draw.raw_count != 0 && vertex_storage;
    if (draw.vertices.empty() && !p.raw) return false;
    // The list is kept between draws for its memory. Clearing it keeps a direct draw from showing
    // the last draw's triangles to the traces.
    s.expanded.clear();
    p.on = draw_switches(draw);

    const auto vertex_count =
        static_cast<std::uint32_t>(p.raw ? draw.raw_count : draw.vertices.size());
    p.elements =
        draw.indices.empty() ? vertex_count : static_cast<std::uint32_t>(draw.indices.size());
    const bool triangles = draw.prim == PrimitiveType::triangles ||
                           draw.prim == PrimitiveType::triangle_strip ||
                           draw.prim == PrimitiveType::triangle_fan;
    // A raw draw goes direct whatever its primitive is, since its vertices exist only in the
    // guest's layout. Others need a triangle primitive outside through mode, because through
    // vertices are changed after expansion by the sprite clamp and the squeeze.
    p.direct = p.raw || (!sw.no_direct && !perf::alternate_off(perf::NewPath::direct) &&
                         !draw.through && triangles && !traces_expand(frame));

    p.source = draw.vertices;
    if (!p.direct) {
        if (!expand_primitives(draw, s.expanded) || s.expanded.empty()) return false;
        if (draw.through) {
            open_clamp(s.expanded);
            clamp_sprites(draw, s.expanded);
        }
        return true;
    }
    triangle_indices(draw.prim, p.elements, draw.indices, vertex_count, s.indices);
    if (s.indices.empty()) return false;
    if (sw.check_direct && !p.raw) {
        if (!expand_primitives(draw, s.expanded)) return false;
        compare_direct(rec, s, draw, p);
    }
    // After compaction the indices count into the compacted list, so source and indices must be
    // used together. Raw draws are left out because the GPU reads the guest's own layout.
    if (!p.raw && !sw.check_direct && !sw.no_compact &&
        compact_vertices(draw.vertices, s.indices, s.remap, s.compacted)) {
        p.source = s.compacted;
    }
    return true;
}

// The draw traced and counted; a transform draw's camera and statistics taken.
void note_draw(Impl& r, DrawSubmission& s, const DrawCall& draw, const DrawPlan& p) {
    const SubmitSwitches& sw = switches();
    if (sw.traces)
        trace_draw(draw, s.expanded, p.elements, r.draw_rec.draws_submitted(),
                   r.frames_ring.frame_number());
    if (draw.through) {
        ++s.through_draws;
        return;
    }
    // Counted before any space or pipeline check, so a draw that is given up later is still in
    // these counts, unlike in draws_submitted.
    ++s.transform_draws;
    r.cams.capture_overlay(draw, p.direct ? s.indices.size() : s.expanded.size());
    if (sw.frame_statistics) {
        gather_frame_statistics(r, draw,
                                p.direct ? DrawnPositions{{}, p.source, s.indices}
                                         : DrawnPositions{s.expanded, {}, {}});
    }
}

// The lights and object blocks that lighting or fog read, written where they changed.
bool write_uniform_blocks(DrawSubmission& s, GpuResources& bufs, const DrawCall& draw,
                          const DrawSwitches& on) {
    if ((on.lighting || on.fog) && s.uniforms.lights_needed(draw.lighting_generation)) {
        const LightsBlock lights = gpu::lights_block(draw);
        if (!write_uniform(bufs, lights.data(), lights_block_size, s.lights_offset)) return false;
    }
    // Fog alone reads the lights block, which holds its colour and distances, but not the object
    // block.
    if (!on.lighting) return true;
    // The material is rebuilt only when its generation changes, while the object block around it
    // is made for each lit draw and compared by content.
    if (draw.material_generation != s.material_generation) {
        s.material = gpu::material_block(draw);
        s.material_generation = draw.material_generation;
    }
    const ObjectBlock object = gpu::object_block(draw, s.material);
    if (s.uniforms.object_needed(object) &&
        !write_uniform(bufs, object.data(), object_block_size, s.object_offset)) {
        // object_needed has already remembered this block as written. Without forgetting it, the
        // next equal draw would use an offset that holds something else.
        s.uniforms.forget();
        return false;
    }
    return true;
}

// Under the decode check a raw draw writes what the program decoded at its check index, three
// vectors a vertex; draws past the slot's share write to a spare area nobody reads.
void reserve_check(FrameRing& frames, const DrawCall& draw, DrawPlan& p) {
    if (!p.checking) return;
    FrameSlot& fs = frames.current();
    // Each slot owns 0x60000 vectors: checked draws fill it from the start and the spare area
    // begins halfway. In slot 1, a draw after 100 checked vertices writes at 0x60000 + 300, and
    // one without room at 0x90000.
    p.check_index = frames.slot_index() * 0x60000;
    if (fs.check_position + std::uint64_t(draw.raw_count) <= check_vertices_per_slot &&
        draw.vertices.size() >= draw.raw_count) {
        p.check_index += 3 * fs.check_position;
        fs.check_position += draw.raw_count;
        p.checked = true;
    } else {
        p.check_index += 0x30000;
    }
}

// A raw draw's decode block, written unless it is the one in use.
bool write_decode_block(DrawSubmission& s, GpuResources& bufs, const DrawCall& draw,
                        const DrawPlan& p) {
    if (!p.raw) return true;
    std::vector<std::uint8_t> block;
    build_decode_block(draw, p.on.material, p.check_index, block);
    // The block goes into the arena ahead of the draw's vertices. An unchanged block writes
    // nothing, which lets raw draws with the same format and bones lie back to back and merge.
    if (p.checking || !s.decode_valid || block != s.decode_block) {
        if (!write_uniform(bufs, block.data(), std::uint32_t(block.size()), s.decode_offset))
            return false;
        s.decode_block = std::move(block);
        s.decode_valid = true;
    }
    return true;
}

// Skinned draws decoded here keep a copy of their vertices for the in-between frames.
void plan_replay(InterpolationPart& interp, const DrawCall& draw, DrawPlan& p) {
    p.recording = interp.recording() && interp.data().current_record().usable;
    // The same two weight bits that has_weights reads.
    p.skinned = p.recording && (draw.vertex_type & 0x600u) != 0;
    p.replay_vertices =
        p.skinned && !p.raw && !draw.through ? &interp.data().current_record().vertices : nullptr;
    // Taken before the vertices are appended, so it is the position of the draw's first vertex in
    // the record's list.
    p.replay_index = p.replay_vertices ? std::uint32_t(p.replay_vertices->size()) : 0xFFFFFFFFu;
}

// The direct path's vertex data: the raw words or the converted vertices, and the indices
// beside them unless the draw joins the merged group's index list.
bool write_direct_vertices(DrawSubmission& s, GpuResources& bufs, bool decode_checked,
                           const DrawCall& draw, DrawPlan& p) {
    const SubmitSwitches& sw = switches();
    const DrawGroup& g = s.group;
    auto* arena = static_cast<std::uint8_t*>(bufs.vertex_buffer().mapped);
    p.start = round_up(bufs.vertex_offset(), 16);
    // A draw can join the group only at a whole number of strides from its base. With stride 20,
    // three vertices end at 60; rounding to 16 would give 64, which is no vertex boundary, so the
    // draw starts at 60 and its base vertex is 3. This holds only if nothing, such as a uniform
    // block, was written since the group's last vertex.
    if (p.merge && g.open && g.raw == p.raw && g.vertex_end == bufs.vertex_offset() &&
        ((!p.raw && !sw.no_tight_merge) ||
         (p.raw && draw.raw_stride == g.raw_stride && !decode_checked))) {
        p.start = bufs.vertex_offset();
    }
    const std::uint64_t bytes = p.raw ? std::uint64_t(draw.raw_stride) * draw.raw_count
                                      : std::uint64_t(sizeof(GpuVertex)) * p.source.size();
    const std::uint64_t vertex_end = p.start + bytes;
    p.index_start = round_up(vertex_end, 4);
    // Merged indices go to the index buffer and have their own check below. Otherwise they follow
    // the vertices in the arena, two bytes each.
    const std::uint64_t needed = p.merge ? vertex_end : p.index_start + 2 * s.indices.size();
    if (needed > bufs.vertex_limit()) {
        report_out_of_space("vertex");
        trace_vertex_space(
            draw, {bytes, p.raw ? draw.raw_count : p.source.size(), s.indices.size(),
                   bufs.vertex_offset() - VkDeviceSize(bufs.region()) * vertex_region_size});
        return false;
    }
    // The two extra indices leave room for the alignment to 4 bytes that a new group makes before
    // its first index.
    if (p.merge && bufs.index_offset() + 2 * (s.indices.size() + 2) > bufs.index_limit()) {
        report_out_of_space("index");
        return false;
    }
    if (p.raw) {
        std::memcpy(arena + p.start, draw.raw_vertices, bytes);
    } else {
        // Converted straight into mapped memory. The replay copy is taken from there afterwards,
        // so it holds the same bytes that the GPU reads.
        auto* out = reinterpret_cast<GpuVertex*>(arena + p.start);
        for (std::size_t i = 0; i < p.source.size(); ++i) {
            out[i] = to_gpu_vertex(p.source[i], p.on.material, draw.material_ambient);
        }
        if (p.replay_vertices)
            p.replay_vertices->insert(p.replay_vertices->end(), out, out + p.source.size());
    }
    p.data_end = vertex_end;
    if (!p.merge) {
        std::memcpy(arena + p.index_start, s.indices.data(), 2 * s.indices.size());
        p.data_end = p.index_start + 2 * s.indices.size();
    }
    return true;
}

// The expanded path's vertex data. Sizes are 64-bit so that a huge draw fails the space check
// instead of wrapping past it.
bool write_expanded_vertices(DrawSubmission& s, GpuResources& bufs, DrawPlan& p) {
    p.start = bufs.vertex_offset();
    const std::uint64_t bytes = std::uint64_t(sizeof(GpuVertex)) * s.expanded.size();
    if (p.start + bytes > bufs.vertex_limit()) {
        report_out_of_space("vertex");
        return false;
    }
    std::memcpy(static_cast<std::uint8_t*>(bufs.vertex_buffer().mapped) + p.start,
                s.expanded.data(), bytes);
    if (p.replay_vertices)
        p.replay_vertices->insert(p.replay_vertices->end(), s.expanded.begin(), s.expanded.end());
    p.data_end = p.start + bytes;
    return true;
}

// A framebuffer texture samples its part of the target: the draw's texture window over the
// 480x272 picture, placed at the texture's offset in it.
void sample_framebuffer(PushBlock& push, const TextureState& t, const FramebufferTexture& fb) {
    // Replaces what push_constants wrote, so it has to run after it; the plain 1 drops the clamp
    // bits. A 256 wide texture at x 64 with scale 1 and offset 0 maps u 0 to 64/480 and u 1 to
    // 320/480 of the target.
    push[20] = 1.0f;
    push[24] = float(t.width) * t.scale_u / 480.0f;
    push[25] = float(t.height) * t.scale_v / 272.0f;
    push[26] = (float(t.width) * t.offset_u + float(fb.x)) / 480.0f;
    push[27] = (float(t.height) * t.offset_v + float(fb.y)) / 272.0f;
}

// The draw's texture set: a framebuffer it samples, else the guest texture, else white.
void choose_texture_set(Impl& r, const quorvex::GuestMemory& memory, const DrawCall& draw,
                        DrawPlan& p) {
    p.state.texture_set = r.texcache.white_texture().set;
    if (!p.textured) return;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (p.fb_texture.target) {
        // A null set falls through to the guest texture below. The push block is changed only on
        // success, so the guest texture keeps its own coordinates.
        set = r.fbs.framebuffer_descriptor(r.core, r.frames_ring, r.draw_rec, r.bufs, r.texcache,
                                           *p.fb_texture.target, draw.texture.format == 0);
        if (set) sample_framebuffer(p.state.push, draw.texture, p.fb_texture);
    }
    if (!set) {
        perf::SplitScope texture_time(perf::Split::texture);
        set = r.texcache.descriptor(r.tex_images.parts(), memory, draw);
    }
    if (set) p.state.texture_set = set;
}

// The viewport, scissor, blend constants and uniform offsets of the draw in the render extent.
void place_state(const FramebufferTargets& fbs, const DrawSubmission& s, const DrawCall& draw,
                 DrawPlan& p) {
    const float width = float(fbs.render_extent().width),
                height = float(fbs.render_extent().height);
    p.state.viewport = viewport_for(draw, width, height);
    p.state.scissor = scissor_for(draw.viewport, width, height, p.squeezed ? &p.squeeze : nullptr);
    p.state.blend_constants = blend_constants(p.key, draw);
    // These are the offsets of the last blocks written, perhaps by an earlier draw. A draw that
    // does not read a block keeps its old offset, so that unused offsets do not split a group.
    p.state.offsets = {s.lights_offset, s.object_offset, s.decode_offset};
}

// The recording steps: an expanded draw on its own, a direct draw into the merged group (a new
// group when it cannot join the open one), or a direct draw with its own indices.
void record_expanded(Impl& r, DrawSubmission& s, const DrawCall& draw, const DrawPlan& p) {
    VkCommandBuffer cmd = r.frames_ring.commands();
    // The open group holds earlier draws. It must be recorded first, both to keep the guest's
    // order and because record_state would change the state it relies on.
    r.draw_rec.flush_group(cmd, r.bufs);
    record_state(cmd, r.draw_rec, r.bufs, s, p.state);
    vkCmdBindVertexBuffers(cmd, 0, 1, &r.bufs.vertex_buffer().buffer, &p.start);
    vkCmdDraw(cmd, std::uint32_t(s.expanded.size()), 1, 0, 0);
    perf::count_recorded_draws(1);
    const auto count = std::uint32_t(s.expanded.size());
    record_draw_for_replay(r.interp_part, r.bufs, s, draw, p.on.lighting, p.replay_index, p.state,
                           p.start, VK_NULL_HANDLE, 0, count, count, false, false);
}

void record_merged(Impl& r, DrawSubmission& s, const DrawCall& draw, const DrawPlan& p) {
    VkCommandBuffer cmd = r.frames_ring.commands();
    DrawGroup& g = s.group;
    const std::uint32_t used = p.raw ? draw.raw_count : std::uint32_t(p.source.size());
    // The draw's first vertex counted in strides from the group's base; the start chosen in
    // write_direct_vertices makes this a whole number when the draw follows the group directly.
    std::uint64_t base_vertex = g.open ? (p.start - g.vertex_base) / p.stride : 0;
    // One indexed draw has one state, one stride and 16-bit indices. A group with 65000 vertices
    // cannot take 600 more, since 65600 is past 65536. Under the decode check nothing joins, and
    // while replay data is recorded skinned and unskinned draws stay apart.
    const bool joins = g.open && p.start == g.vertex_end && s.recorded_valid &&
                       same_state(s.recorded, p.state) && g.raw == p.raw &&
                       (!p.raw || g.raw_stride == draw.raw_stride) &&
                       !r.draw_rec.gpu_decode_checked() &&
                       (!p.recording || g.skinned == p.skinned) && base_vertex + used <= 65536;
    if (!joins) {
        // Flush before record_state, or the old group would be drawn with the new draw's state.
        r.draw_rec.flush_group(cmd, r.bufs);
        record_state(cmd, r.draw_rec, r.bufs, s, p.state);
        r.bufs.align_indices(4);
        g = DrawGroup{true,  p.start,  p.start,  r.bufs.index_offset(), 0, 0,
                      p.raw, p.stride, p.skinned};
        base_vertex = 0;
    }
    record_draw_for_replay(r.interp_part, r.bufs, s, draw, p.on.lighting, p.replay_index, p.state,
                           p.start, r.bufs.index_buffer().buffer, g.index_start,
                           std::uint32_t(s.indices.size()), used, joins, p.raw);
    auto* indices = reinterpret_cast<std::uint16_t*>(
        static_cast<std::uint8_t*>(r.bufs.index_buffer().mapped) + r.bufs.index_offset());
    for (std::size_t i = 0; i < s.indices.size(); ++i) {
        // Shifts the draw's indices to the group's base: with base vertex 4, the indices 0, 1, 2
        // become 4, 5, 6.
        indices[i] = static_cast<std::uint16_t>(s.indices[i] + base_vertex);
    }
    r.bufs.use_indices(2 * s.indices.size());
    g.vertex_end = p.data_end;
    g.index_count += std::uint32_t(s.indices.size());
    ++g.draw_count;
}

void record_indexed(Impl& r, DrawSubmission& s, const DrawCall& draw, const DrawPlan& p) {
    VkCommandBuffer cmd = r.frames_ring.commands();
    record_state(cmd, r.draw_rec, r.bufs, s, p.state);
    vkCmdBindVertexBuffers(cmd, 0, 1, &r.bufs.vertex_buffer().buffer, &p.start);
    // Here the indices lie in the vertex arena behind the draw's own vertices. They count from
    // p.start, so no shift is needed.
    vkCmdBindIndexBuffer(cmd, r.bufs.vertex_buffer().buffer, p.index_start, VK_INDEX_TYPE_UINT16);
    vkCmdDrawIndexed(cmd, std::uint32_t(s.indices.size()), 1, 0, 0,
                     p.raw ? std::uint32_t(p.start) : 0);
    perf::count_recorded_draws(1);
    record_draw_for_replay(r.interp_part, r.bufs, s, draw, p.on.lighting, p.replay_index, p.state,
                           p.start, r.bufs.vertex_buffer().buffer, p.index_start,
                           std::uint32_t(s.indices.size()),
                           p.raw ? draw.raw_count : std::uint32_t(p.source.size()), false, p.raw);
}

// A checked draw's vertices as decoded here, for the decode check to compare with the GPU's.
void keep_check_reference(FrameRing& frames, const DrawSubmission& s, const DrawCall& draw,
                          const DrawPlan& p) {
    if (!p.checked) return;
    FrameSlot& fs = frames.current();
    // Reference vertices of all checked draws lie in one list, and `first` says where this draw's
    // begin.
    const auto first = static_cast<std::uint32_t>(fs.reference_vertices.size());
    fs.checked_draws.push_back({p.check_index, first, draw.raw_count, draw.vertex_type});
    for (std::uint32_t i = 0; i < draw.raw_count; ++i) {
        fs.reference_vertices.push_back(
            to_gpu_vertex(draw.vertices[i], p.on.material, draw.material_ambient));
    }
    fs.vertex_checked.resize(fs.reference_vertices.size(), 0);
    // Only vertices that the draw indexes are marked. The vertex shader need not run for the
    // others, so there may be nothing from the GPU to compare.
    for (std::uint16_t index : s.indices) fs.vertex_checked[first + index] = 1;
}

}  // namespace

void Impl::submit(const DrawCall& draw, const quorvex::GuestMemory& memory) {
    perf::SplitScope timed(perf::Split::draw);
    const SubmitSwitches& sw = switches();
    DrawSubmission& s = draw_rec.submission();
    // The first draw after a frame ends begins the next one; if that fails, the draw is dropped.
    if (!frames_ring.in_frame()) begin_frame();
    if (!frames_ring.in_frame()) return;
    poll_presents_between(present_state, s);

    DrawPlan p;
    if (!plan_vertices(s, draw_rec, core.vertex_buffer_storage(), frames_ring.frame_number(), draw,
                       p))
        return;
    note_draw(*this, s, draw, p);
    // Uniform and decode blocks are written before the vertices, because each write moves the
    // arena on and the vertex start is taken from where it then stands.
    if (!write_uniform_blocks(s, bufs, draw, p.on)) return;
    p.checking = p.raw && draw_rec.gpu_decode_checked();
    reserve_check(frames_ring, draw, p);
    if (!write_decode_block(s, bufs, draw, p)) return;

    p.textured = draw.texture.enabled && !draw.clear_mode;
    if (p.textured && !sw.no_fb_textures) p.fb_texture = fbs.find_texture(memory, draw.texture);
    // Fill mode stretches the shown frame; its through draws are squeezed back.
    if (draw.through && !draw.clear_mode && !p.fb_texture.target && draw.target.address != 0 &&
        present_state.shows(draw.target.address) && win.aspect() == settings::Aspect::fill) {
        p.squeeze =
            fill_squeeze(float(fbs.render_extent().width), float(fbs.render_extent().height));
        p.squeezed = squeeze_vertices(p.squeeze, s.expanded);
    }
    p.merge = !sw.no_merge && !perf::alternate_off(perf::NewPath::merge);
    plan_replay(interp_part, draw, p);

    // Used by the merged path to turn byte distances into vertex numbers, so it has to match the
    // layout written just below.
    p.stride = p.raw ? draw.raw_stride : sizeof(GpuVertex);
    if (!(p.direct ? write_direct_vertices(s, bufs, draw_rec.gpu_decode_checked(), draw, p)
                   : write_expanded_vertices(s, bufs, p)))
        return;

    p.key = pipeline_key_for(draw);
    if (p.raw) p.key.direct_vertices = true;
    p.state.pipeline = s.fail_pipeline() ? VK_NULL_HANDLE : pipes.pipeline_for(core, bufs, p.key);
    // Leaves before any pass is begun or command recorded for this draw. The vertex data written
    // above is not claimed yet, so its space is free for the next draw.
    if (!p.state.pipeline) return;
    p.state.push = push_constants(draw, p.on);
    if (sw.trace_fb_textures && draw.texture.enabled && !draw.clear_mode) {
        fbs.trace_framebuffer_texture(frames_ring.frame_number(), draw);
    }
    choose_texture_set(*this, memory, draw, p);

    // Render pass: one per run of draws into one framebuffer address.
    if (!frames_ring.in_pass() || fbs.pass_address() != draw.target.address) {
        // The open group belongs to the old pass and has to be recorded before that pass ends.
        // Forgetting the bindings after the new pass begins makes record_state set everything
        // again.
        draw_rec.flush_group(frames_ring.commands(), bufs);
        end_pass(frames_ring, draw_rec, bufs);
        begin_pass(frames_ring, fbs, draw_rec, core, bufs, draw.target.address,
                   pass_load_flags(draw));
        draw_rec.forget_bindings();
        if (!frames_ring.in_pass()) return;
    }
    place_state(fbs, s, draw, p);

    if (!p.direct)
        record_expanded(*this, s, draw, p);
    else if (p.merge)
        record_merged(*this, s, draw, p);
    else
        record_indexed(*this, s, draw, p);
    keep_check_reference(frames_ring, s, draw, p);
    // Claims the draw's space in the arena, with its own indices when it was not merged. Later
    // writes start behind it and cannot overwrite data that the recorded commands will read.
    bufs.use_vertices_to(p.data_end);
    draw_rec.count_submitted();
    perf::count_draw();
}

}  // namespace varnel::gpu
