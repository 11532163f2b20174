// The replay of the older game frame at a fraction t toward the newer one: its recorded draws
// drawn again into a blend target with transforms, texture offsets, object blocks, bone matrices
// and copied vertices moved toward their matched newer draws; unmatched draws follow the camera.
#include <algorithm>
#include <cstring>

#include "gpu/vulkan/interpolation_frames.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"

namespace varnel::gpu {
namespace {

using interpolation::Matrix;

// Push-constant floats the replay rewrites.
constexpr std::size_t uv_at = 24;     // scale u, scale v, offset u, offset v
constexpr std::size_t depth_at = 28;  // the eye matrix's view-space depth row

// Works for any non-zero step, not just powers of two: 130 to 64 gives 192, and 128 stays 128.
VkDeviceSize round_up(VkDeviceSize v, VkDeviceSize to) { return (v + to - 1) / to * to; }

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Both arguments must come from the same blend, or the depth row would not belong to the position
// drawn. Elements 2, 6, 10 and 14 are the third row of `eye`.
void set_clip(PushBlock& push, const Matrix& clip, const Matrix& eye) {
    std::memcpy(push.data(), clip.data(), 64);
    push[depth_at] = eye[2];
    push[depth_at + 1] = eye[6];
    push[depth_at + 2] = eye[10];
    push[depth_at + 3] = eye[14];
}

// Compares bits, so a matrix holding NaN still equals its own copy and the caches keep working; 0
// and -0 differ, which costs only a recomputation.
bool same(const Matrix& a, const Matrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A pair of matrices with its blend, reused while consecutive groups bring the same pair.
struct PairCache {
    bool valid = false;
    Matrix older{}, newer{};
    bool holds(const Matrix& o, const Matrix& n) const {
        return valid && same(o, older) && same(n, newer);
    }
    void keep(const Matrix& o, const Matrix& n) {
        valid = true;
        older = o;
        newer = n;
    }
};

// What the last matched group computed, one entry deep and good for a single t, so it lives no
// longer than one replay. View and world lead to `eye`, then `eye` and projection to
// `final_matrix`. The `block_` fields remember the last object block copied to scratch, so that
// groups sharing it share the copy.
struct Caches {
    PairCache view, projection, world;
    Matrix blended_projection{}, blended_world{}, eye{}, final_matrix{};
    bool has_final = false;
    std::uint32_t block_index = no_index;
    Matrix block_world{};
    std::uint32_t block_offset = 0;
    void forget() { *this = Caches{}; }
};

// The emitted state, so that only changes are recorded.
struct Emitted {
    bool valid = false;
    DrawStateA state;
};

// Records one draw, preceded by only the state commands whose values differ from `last`, so
// nothing else may set that state between two calls. The vertex buffer is bound anew for each
// draw, since the replay may have moved the vertices to scratch.
void emit(const GpuResources& bufs, VkCommandBuffer cmd, Emitted& last, const ReplayGroup& g,
          const DrawStateA& state, VkDeviceSize vertex_at) {
    const bool all = !last.valid;
    const DrawStateA& old = last.state;
    if (all || std::memcmp(&old.viewport, &state.viewport, sizeof state.viewport) != 0) {
        const VkViewport v{state.viewport.x,         state.viewport.y,
                           state.viewport.width,     state.viewport.height,
                           state.viewport.min_depth, state.viewport.max_depth};
        vkCmdSetViewport(cmd, 0, 1, &v);
    }
    if (all || old.blend_constants != state.blend_constants)
        vkCmdSetBlendConstants(cmd, state.blend_constants.data());
    if (all || std::memcmp(&old.scissor, &state.scissor, sizeof state.scissor) != 0) {
        const VkRect2D rect{{state.scissor.x, state.scissor.y},
                            {state.scissor.width, state.scissor.height}};
        vkCmdSetScissor(cmd, 0, 1, &rect);
    }
    if (all || old.pipeline != state.pipeline)
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, state.pipeline);
    if (all || old.texture_set != state.texture_set)
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, bufs.pipeline_layout(), 0, 1,
                                &state.texture_set, 0, nullptr);
    if (all || old.offsets != state.offsets)
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, bufs.pipeline_layout(), 1, 1,
                                &bufs.uniform_set(), 3, state.offsets.data());
    if (all || std::memcmp(old.push.data(), state.push.data(), sizeof state.push) != 0)
        vkCmdPushConstants(cmd, bufs.pipeline_layout(),
                           VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, push_size,
                           state.push.data());
    last.valid = true;
    last.state = state;
    vkCmdBindVertexBuffers(cmd, 0, 1, &bufs.vertex_buffer().buffer, &vertex_at);
    if (g.index_buffer) {
        vkCmdBindIndexBuffer(cmd, g.index_buffer, g.index_offset, VK_INDEX_TYPE_UINT16);
        // The last argument is firstInstance: a direct group passes its vertex byte offset there,
        // where a shader can read it as the instance index. It has to follow `vertex_at`, because
        // blended vertices lie elsewhere than the recorded ones.
        vkCmdDrawIndexed(cmd, g.count, 1, 0, 0, g.direct ? std::uint32_t(vertex_at) : 0);
    } else {
        vkCmdDraw(cmd, g.count, 1, 0, 0);
    }
}

// The scratch area of one in-between slot, written front to back.
struct Scratch {
    std::uint8_t* base = nullptr;
    // Offsets into the whole vertex buffer, not into the scratch area, so they serve directly as
    // bind offsets.
    VkDeviceSize start = 0, end = 0, at = 0;
    // The offset of `bytes` written at `align`, or nothing when they do not fit.
    std::optional<VkDeviceSize> put(const void* bytes, VkDeviceSize size, VkDeviceSize align) {
        const VkDeviceSize p = round_up(at, align);
        // A piece that does not fit leaves `at` alone, so a smaller one may still go in later; the
        // caller then keeps the recorded data.
        if (!base || p + size > end) return std::nullopt;
        std::memcpy(base + p, bytes, size);
        at = p + size;
        return p;
    }
};

}  // namespace

// Draws the older record's groups in their recorded order, each from a copy of its state. A group
// with a partner is blended toward it, an eligible one without a partner follows the camera, and
// the rest, like everything at t = 0, go out as recorded. Blended blocks and vertices go to the
// slot's scratch area; once that is full, a group falls back to its older data. `cmd` must be
// recording and outside a render pass.
void replay(InterpolationPart& interp, DeviceContext& core, const FrameRing& frames_ring,
            const GpuResources& bufs, const FramebufferTargets& fbs, VkCommandBuffer cmd,
            std::uint32_t slot_index, float t) {
    perf::SplitScope timed(perf::Split::replay);
    Interpolation& in = interp.data();
    const FrameRecord& older = in.older_record();
    const FrameRecord& newer = in.newer_record();
    TargetImage& target = interp.blend_target(slot_index);
    core.breadcrumb(cmd, "blended present, " + std::to_string(older.groups.size()) + " draw calls",
                    frames_ring.frame_number());
    core.initialize_layouts(cmd, target);
    auto info = vk_struct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    info.renderPass = bufs.main_pass();
    info.framebuffer = target.framebuffer;
    info.renderArea = {{0, 0}, {fbs.render_extent().width, fbs.render_extent().height}};
    vkCmdBeginRenderPass(cmd, &info, VK_SUBPASS_CONTENTS_INLINE);
    perf::count_render_pass();
    // The blend target is kept from one replay to the next, so colour and depth are wiped to zero
    // before the first draw.
    VkClearAttachment clears[2] = {{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}},
                                   {core.depth_aspect(), 0, {}}};
    clears[1].clearValue.depthStencil = {0.0f, 0};
    const VkClearRect whole{
        {{0, 0}, {fbs.render_extent().width, fbs.render_extent().height}}, 0, 1};
    vkCmdClearAttachments(cmd, 2, clears, 1, &whole);

    Scratch scratch;
    scratch.base = static_cast<std::uint8_t*>(bufs.vertex_buffer().mapped);
    // Each slot has its own stretch behind the frames' vertex regions, so writing one blend does
    // not overwrite data that the other slot's blend may still be reading. The end is capped at
    // the buffer size, and the test limit can only shrink it further.
    scratch.start = scratch.at = frame_regions_end + replay_scratch_size * slot_index;
    scratch.end = std::min<VkDeviceSize>(scratch.start + replay_scratch_size, vertex_buffer_size);
    if (interp.replay_scratch_limit())
        scratch.end = std::min(scratch.end, scratch.start + interp.replay_scratch_limit());
    static const bool flipbook_guard = !env_set("INTERPOLATION_NO_FLIPBOOK_GUARD");
    static const bool motion_guard = !env_set("INTERPOLATION_NO_MOTION_GUARD");
    // Offsets that change by this much or more hold still. A step of 0.25, as in a sheet four
    // pictures wide, holds under 0.1 but would slide under 0.5.
    const float offset_limit = flipbook_guard ? 0.1f : 0.5f;
    interp.clear_replay_regions();
    Caches c;
    Emitted last;
    std::uint64_t replayed = 0, holds = 0, camera_only = 0;
    const auto& matches = in.matching.matches;

    for (const ReplayGroup& g : older.groups) {
        if (g.target_address != older.shown_address) continue;
        // Regions are 2^25 bytes (32 MiB) each, so offset 70,000,000 lies in region 2. Offsets
        // past the frame regions have no bit to note.
        if (g.vertex_offset < frame_regions_end)
            interp.note_replay_region(std::uint32_t(g.vertex_offset >> 25));
        DrawStateA state = g.state;
        VkDeviceSize vertex_at = g.vertex_offset;

        std::int32_t partner = -1;
        std::uint32_t matched_summary = 0;
        // A group can stand for several recorded draws; the first with a partner decides the blend
        // for the whole group. Negative matches, none or rejected by the motion guard, are passed
        // over.
        for (std::uint32_t i = 0; i < g.summary_count; ++i) {
            const std::uint32_t k = g.first_summary + i;
            if (k < matches.size() && matches[k] >= 0 &&
                std::size_t(matches[k]) < newer.summaries.size()) {
                partner = matches[k];
                matched_summary = k;
                break;
            }
        }
        const interpolation::DrawSummary* first =
            g.first_summary < older.summaries.size() ? &older.summaries[g.first_summary] : nullptr;
        if (partner >= 0 && t > 0) {
            const interpolation::DrawSummary& o = older.summaries[matched_summary];
            const interpolation::DrawSummary& n = newer.summaries[std::size_t(partner)];
            const ReplayGroup& ng = newer.groups[newer.summary_groups[std::size_t(partner)]];
            // The view has no blend of its own: its pair only tells whether `eye` is stale.
            // Consecutive groups with the same three pairs reuse `final_matrix`; a new projection
            // alone keeps the eye, while a new view or world rebuilds both.
            bool view_changed = true;
            if (c.view.holds(o.view, n.view)) {
                view_changed = !c.has_final;
            } else {
                c.view.keep(o.view, n.view);
            }
            bool new_final = false;
            if (!c.projection.holds(o.projection, n.projection)) {
                c.blended_projection = interpolation::blend_linear(o.projection, n.projection, t);
                c.projection.keep(o.projection, n.projection);
                new_final = true;
            }
            bool new_eye = view_changed;
            if (!c.world.holds(o.world, n.world)) {
                c.blended_world = interpolation::blend_affine(o.world, n.world, t);
                c.world.keep(o.world, n.world);
                new_eye = true;
            }
            if (new_eye) {
                c.eye = interpolation::blend_eye(interpolation::multiply(o.view, o.world),
                                                 interpolation::multiply(n.view, n.world),
                                                 in.camera_motion, t);
                new_final = true;
            }
            if (new_final || !c.has_final) {
                c.final_matrix = interpolation::multiply(c.blended_projection, c.eye);
                c.has_final = true;
            }
            set_clip(state.push, c.final_matrix, c.eye);
            for (std::size_t axis = 0; axis < 2; ++axis) {
                float& offset = state.push[uv_at + 2 + axis];
                const float a = g.state.push[uv_at + 2 + axis];
                const float b = ng.state.push[uv_at + 2 + axis];
                // Offsets are comparable only under the same scale, so when the scale differs the
                // older offset stays.
                if (a == b || g.state.push[uv_at + axis] != ng.state.push[uv_at + axis]) continue;
                offset = interpolation::blend_offset(a, b, t, offset_limit);
                if (!interpolation::scrolls(a, b, offset_limit)) ++holds;
            }
            if (g.uniform_index < older.uniform_blocks.size()) {
                const auto& block = older.uniform_blocks[g.uniform_index];
                // The block begins with the world matrix. If the blend equals it, the recorded
                // block serves and no scratch is spent.
                if (std::memcmp(block.data(), c.blended_world.data(), 64) != 0) {
                    if (c.block_index == g.uniform_index && same(c.block_world, c.blended_world)) {
                        state.offsets[1] = c.block_offset;
                    } else {
                        std::array<std::uint8_t, object_copy_size> copy = block;
                        std::memcpy(copy.data(), c.blended_world.data(), 64);
                        // When scratch is full, the offset stays at the older block and the cache
                        // is not updated, so the next group tries again.
                        if (auto at =
                                scratch.put(copy.data(), copy.size(), bufs.uniform_alignment())) {
                            c.block_index = g.uniform_index;
                            c.block_world = c.blended_world;
                            c.block_offset = std::uint32_t(*at);
                            state.offsets[1] = c.block_offset;
                        }
                    }
                }
            }
            if (g.bone_index < older.bone_blocks.size() &&
                ng.bone_index < newer.bone_blocks.size() && g.vertex_count == ng.vertex_count) {
                const auto& ob = older.bone_blocks[g.bone_index];
                const auto& nb = newer.bone_blocks[ng.bone_index];
                // Blocks are blended only when their first 16 bytes agree. The first 32 bytes come
                // from the older block; the eight matrices of 16 floats after them, 512 bytes, are
                // blended element by element, through memcpy because the blocks are byte arrays.
                if (std::memcmp(ob.data(), nb.data(), 16) == 0) {
                    std::array<std::uint8_t, bone_copy_size> bones = ob;
                    for (std::size_t f = 0; f < 8 * 16; ++f) {
                        float a = 0, b = 0;
                        std::memcpy(&a, ob.data() + 32 + 4 * f, 4);
                        std::memcpy(&b, nb.data() + 32 + 4 * f, 4);
                        const float v = lerp(a, b, t);
                        std::memcpy(bones.data() + 32 + 4 * f, &v, 4);
                    }
                    if (auto at = scratch.put(bones.data(), bones.size(), bufs.uniform_alignment()))
                        state.offsets[2] = std::uint32_t(*at);
                }
            }
            // Only copies that lie inside both records' vertex lists are read, and the bytes
            // written are the vertices themselves.
            if (g.first_vertex != no_index && ng.first_vertex != no_index &&
                g.vertex_count == ng.vertex_count &&
                std::uint64_t(g.first_vertex) + g.vertex_count <= older.vertices.size() &&
                std::uint64_t(ng.first_vertex) + ng.vertex_count <= newer.vertices.size()) {
                // Written straight into scratch rather than through `put`, which would need a
                // temporary list. If the bytes do not fit, `vertex_at` stays at the older
                // vertices.
                const VkDeviceSize bytes = VkDeviceSize(g.vertex_count) * sizeof(GpuVertex);
                const VkDeviceSize p = round_up(scratch.at, 16);
                if (scratch.base && p + bytes <= scratch.end) {
                    auto* out = reinterpret_cast<GpuVertex*>(scratch.base + p);
                    for (std::uint32_t i = 0; i < g.vertex_count; ++i) {
                        // Starting from the older vertex keeps its fields other than position and
                        // normal. It is finished in a local and stored whole, so the loop only
                        // writes to the mapped buffer.
                        GpuVertex v = older.vertices[g.first_vertex + i];
                        const GpuVertex& nv = newer.vertices[ng.first_vertex + i];
                        v.x = lerp(v.x, nv.x, t);
                        v.y = lerp(v.y, nv.y, t);
                        v.z = lerp(v.z, nv.z, t);
                        v.nx = lerp(v.nx, nv.nx, t);
                        v.ny = lerp(v.ny, nv.ny, t);
                        v.nz = lerp(v.nz, nv.nz, t);
                        out[i] = v;
                    }
                    scratch.at = p + bytes;
                    // The copy keeps the vertex order, so the recorded indices still apply to it.
                    vertex_at = p;
                }
            }
        } else if (t > 0 && motion_guard && in.camera_motion.valid && first && first->eligible) {
            // Treats the draw as standing still in the world: its older eye transform is carried t
            // of the way along the camera's motion. Texture offsets, bones and vertices stay the
            // older ones.
            const Matrix m =
                interpolation::multiply(interpolation::rigid_at(in.camera_motion, t),
                                        interpolation::multiply(first->view, first->world));
            set_clip(state.push, interpolation::multiply(first->projection, m), m);
            c.forget();
            ++camera_only;
        }
        emit(bufs, cmd, last, g, state, vertex_at);
        ++replayed;
    }
    vkCmdEndRenderPass(cmd);
    in.stats.replayed_draws += replayed;
    in.stats.held_offsets += holds;
    in.stats.camera_only_draws += camera_only;
}

}  // namespace varnel::gpu
