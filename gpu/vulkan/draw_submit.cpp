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

struct SubmitSwitches {
    bool no_direct = env_set("NO_DIRECT_VERTICES");
    bool check_direct = env_set("CHECK_DIRECT_VERTICES");
    bool no_compact = env_set("NO_COMPACT_VERTICES");
    bool no_merge = env_set("NO_DRAW_MERGE");
    bool no_tight_merge = env_set("NO_TIGHT_MERGE");
    bool no_clear_load = env_set("NO_CLEAR_LOAD");
    bool no_fb_textures = env_set("NO_FB_TEXTURES");
    bool check_gpu_decode = env_set("CHECK_GPU_DECODE");
    bool trace_fb_textures = env_set("TRACE_FB_TEXTURES");
    bool traces = env_set("TRACE_GE") || env_set("TRACE_3D") || env_set("TRACE_SPRITES") ||
                  env_set("TRACE_LIGHTING") || env_set("TRACE_FB_TEXTURES");
    bool frame_statistics =
        env_set("TRACE_3D") || env_set("TRACE_CAMERA") || env_set("FIND_CAMERA");
    // Background decoding on the GPU is on unless the variable names another value.
    bool gpu_decode_off = [] {
        const auto value = env("GPU_DECODE");
        return value && *value != "1";
    }();
};

const SubmitSwitches& switches() {
    static const SubmitSwitches s;
    return s;
}

std::atomic<std::uint64_t> out_of_space_count{0};

VkDeviceSize round_up(VkDeviceSize value, VkDeviceSize alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

bool has_weights(std::uint32_t vertex_type) { return ((vertex_type >> 9) & 3) != 0; }

// The decode block: stride, type, packed component offsets, position offset, material colour,
// check index, two zero words, then the bones as rows (m0, m1, m2, 0).
void build_decode_block(const DrawCall& draw, bool material, std::uint32_t check_index,
                        std::vector<std::uint8_t>& out) {
    const VertexFormat format = vertex_format(draw.vertex_type);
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
        bones = std::min<std::uint32_t>(((draw.vertex_type >> 14) & 7) + 1, 8);
    }
    out.assign(32 + 64 * bones, 0);
    std::memcpy(out.data(), words, sizeof words);
    for (std::uint32_t b = 0; b < bones; ++b) {
        float rows[16] = {};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) rows[r * 4 + c] = draw.bone_matrices[b * 12 + r * 3 + c];
        }
        std::memcpy(out.data() + 32 + 64 * b, rows, sizeof rows);
    }
}

}  // namespace

bool same_state(const DrawStateA& a, const DrawStateA& b) {
    return a.pipeline == b.pipeline && a.texture_set == b.texture_set && a.offsets == b.offsets &&
           std::memcmp(&a.viewport, &b.viewport, sizeof a.viewport) == 0 &&
           std::memcmp(&a.scissor, &b.scissor, sizeof a.scissor) == 0 &&
           a.blend_constants == b.blend_constants &&
           std::memcmp(a.push.data(), b.push.data(), sizeof a.push) == 0;
}

void report_out_of_space(const char* what) {
    const std::uint64_t before = out_of_space_count.fetch_add(1);
    if (before % 600 != 0) return;
    std::cout << "[render] a frame ran out of " << what
              << " space; the draws past it are not drawn (" << before + 1 << " so far)"
              << std::endl;
}

std::uint32_t pass_load_flags(const DrawCall& draw) {
    if (!draw.clear_mode || !draw.through || draw.prim != PrimitiveType::sprites) return 0;
    if (switches().no_clear_load || perf::alternate_off(perf::NewPath::clearload)) return 0;
    const ViewportState& v = draw.viewport;
    if (v.scissor_x1 != 0 || v.scissor_y1 != 0 || v.scissor_x2 < 479 || v.scissor_y2 < 271)
        return 0;
    if (draw.vertices.size() != 2 || !draw.indices.empty()) return 0;
    const Vertex& a = draw.vertices[0];
    const Vertex& b = draw.vertices[1];
    if (std::min(a.x, b.x) > 0 || std::min(a.y, b.y) > 0 || std::max(a.x, b.x) < 480 ||
        std::max(a.y, b.y) < 272)
        return 0;
    std::uint32_t flags = 0;
    if ((draw.clear_flags & 3) == 3) flags |= 1;
    if (draw.clear_flags & 4) flags |= 2;
    return flags;
}

DrawSubmission& DrawRecording::submission() {
    if (!submission_) {
        submission_ = std::make_shared<DrawSubmission>();
        // The game layer's draw hook: it may replace a guest draw by the draws it fills in.
        if (const auto observe = game().observe_draw) submission_->hook = observe;
    }
    return *submission_;
}

DrawSubmission& Impl::draw_submission() { return draw_rec.submission(); }

void Impl::forget_bindings() {
    if (DrawSubmission* s = draw_rec.made_submission()) s->forget();
}

void Impl::flush_group() {
    DrawSubmission* s = draw_rec.made_submission();
    if (!s || !s->group.open) return;
    perf::SplitScope timed(perf::Split::record);
    DrawGroup& g = s->group;
    g.open = false;
    const VkDeviceSize base = g.vertex_base;
    vkCmdBindVertexBuffers(frames_ring.commands(), 0, 1, &bufs.vertex_buffer().buffer, &base);
    vkCmdBindIndexBuffer(frames_ring.commands(), bufs.index_buffer().buffer, g.index_start,
                         VK_INDEX_TYPE_UINT16);
    vkCmdDrawIndexed(frames_ring.commands(), g.index_count, 1, 0, 0,
                     g.raw ? std::uint32_t(g.vertex_base) : 0);
    perf::count_recorded_draws(1);
}

bool Impl::write_uniform(const void* bytes, std::uint32_t size, std::uint32_t& offset) {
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

namespace {

void record_state(Impl& r, DrawSubmission& s, const DrawStateA& state) {
    perf::SplitScope timed(perf::Split::record);
    const bool valid = s.recorded_valid;
    const DrawStateA& old = s.recorded;
    VkCommandBuffer cmd = r.frames_ring.commands();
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
    if (r.draw_rec.bind_pipeline(state.pipeline))
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, state.pipeline);
    if (!valid || old.texture_set != state.texture_set) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.bufs.pipeline_layout(), 0,
                                1, &state.texture_set, 0, nullptr);
    }
    if (!s.offsets_bound || s.bound_offsets != state.offsets) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.bufs.pipeline_layout(), 1,
                                1, &r.bufs.uniform_set(), 3, state.offsets.data());
        s.bound_offsets = state.offsets;
        s.offsets_bound = true;
    }
    if (!valid || std::memcmp(old.push.data(), state.push.data(), sizeof state.push) != 0) {
        vkCmdPushConstants(cmd, r.bufs.pipeline_layout(),
                           VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, push_size,
                           state.push.data());
    }
    s.recorded = state;
    s.recorded_valid = true;
}

}  // namespace

void VulkanRenderer::submit(const DrawCall& draw, const quorvex::GuestMemory& memory) {
    if (!impl_ || !impl_->available) return;
    DrawSubmission& s = impl_->draw_submission();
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

void Impl::submit(const DrawCall& draw, const quorvex::GuestMemory& memory) {
    perf::SplitScope timed(perf::Split::draw);
    const SubmitSwitches& sw = switches();
    DrawSubmission& s = draw_submission();
    if (!frames_ring.in_frame()) begin_frame();
    if (!frames_ring.in_frame()) return;
    // In-between frames fall due while the guest is still drawing: keep them on time.
    if (present_state.presenting_between() && (++s.present_polls & 15) == 0 &&
        present_state.can_poll()) {
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        present_state.poll(std::int64_t(now.count()), false, false);
    }
    const bool raw =
        draw.raw_vertices != nullptr && draw.raw_count != 0 && core.vertex_buffer_storage();
    if (draw.vertices.empty() && !raw) return;
    s.expanded.clear();
    const DrawSwitches on = draw_switches(draw);

    const auto vertex_count =
        static_cast<std::uint32_t>(raw ? draw.raw_count : draw.vertices.size());
    const std::uint32_t elements =
        draw.indices.empty() ? vertex_count : static_cast<std::uint32_t>(draw.indices.size());
    const bool triangles = draw.prim == PrimitiveType::triangles ||
                           draw.prim == PrimitiveType::triangle_strip ||
                           draw.prim == PrimitiveType::triangle_fan;
    const bool direct =
        raw || (!sw.no_direct && !perf::alternate_off(perf::NewPath::direct) && !draw.through &&
                triangles && !traces_expand(frames_ring.frame_number()));

    std::span<const Vertex> source = draw.vertices;
    if (direct) {
        triangle_indices(draw.prim, elements, draw.indices, vertex_count, s.indices);
        if (s.indices.empty()) return;
        if (sw.check_direct && !raw) {
            if (!expand_primitives(draw, s.expanded)) return;
            draw_rec.count_direct_compared();
            bool agree = s.expanded.size() == s.indices.size();
            const bool material = on.material;
            for (std::size_t i = 0; agree && i < s.indices.size(); ++i) {
                const GpuVertex v =
                    to_gpu_vertex(draw.vertices[s.indices[i]], material, draw.material_ambient);
                agree = std::memcmp(&v, &s.expanded[i], sizeof v) == 0;
            }
            if (!agree && draw_rec.count_direct_differed() <= 20) {
                std::cout << "[direct-check] draw " << draw_rec.draws_submitted()
                          << " prim=" << int(draw.prim) << " count=" << elements
                          << " vertices=" << draw.vertices.size() << " expanded "
                          << s.expanded.size() << " indices " << s.indices.size() << " differ\n";
            }
        }
        if (!raw && !sw.check_direct && !sw.no_compact &&
            compact_vertices(draw.vertices, s.indices, s.remap, s.compacted)) {
            source = s.compacted;
        }
    } else {
        if (!expand_primitives(draw, s.expanded) || s.expanded.empty()) return;
        if (draw.through) {
            open_clamp(s.expanded);
            clamp_sprites(draw, s.expanded);
        }
    }
    if (sw.traces)
        trace_draw(draw, s.expanded, elements, draw_rec.draws_submitted(),
                   frames_ring.frame_number());
    if (draw.through) {
        ++s.through_draws;
    } else {
        ++s.transform_draws;
        cams.capture_overlay(draw, direct ? s.indices.size() : s.expanded.size());
        if (sw.frame_statistics) {
            gather_frame_statistics(*this, draw,
                                    direct ? DrawnPositions{{}, source, s.indices}
                                           : DrawnPositions{s.expanded, {}, {}});
        }
    }

    // Uniform blocks.
    if ((on.lighting || on.fog) && s.uniforms.lights_needed(draw.lighting_generation)) {
        const LightsBlock lights = gpu::lights_block(draw);
        if (!write_uniform(lights.data(), lights_block_size, s.lights_offset)) return;
    }
    if (on.lighting) {
        if (draw.material_generation != s.material_generation) {
            s.material = gpu::material_block(draw);
            s.material_generation = draw.material_generation;
        }
        const ObjectBlock object = gpu::object_block(draw, s.material);
        if (s.uniforms.object_needed(object) &&
            !write_uniform(object.data(), object_block_size, s.object_offset)) {
            s.uniforms.forget();
            return;
        }
    }
    // Under the decode check a raw draw writes what the program decoded at its check index,
    // three vectors a vertex; draws past the slot's share write to a spare area nobody reads.
    const bool checking = raw && draw_rec.gpu_decode_checked();
    bool checked = false;
    std::uint32_t check_index = 0;
    if (checking) {
        FrameSlot& fs = frames_ring.current();
        check_index = frames_ring.slot_index() * 0x60000;
        if (fs.check_position + std::uint64_t(draw.raw_count) <= check_vertices_per_slot &&
            draw.vertices.size() >= draw.raw_count) {
            check_index += 3 * fs.check_position;
            fs.check_position += draw.raw_count;
            checked = true;
        } else {
            check_index += 0x30000;
        }
    }
    if (raw) {
        std::vector<std::uint8_t> block;
        build_decode_block(draw, on.material, check_index, block);
        if (checking || !s.decode_valid || block != s.decode_block) {
            if (!write_uniform(block.data(), std::uint32_t(block.size()), s.decode_offset)) return;
            s.decode_block = std::move(block);
            s.decode_valid = true;
        }
    }

    const bool textured = draw.texture.enabled && !draw.clear_mode;
    FramebufferTexture fb_texture;
    if (textured && !sw.no_fb_textures) fb_texture = find_framebuffer_texture(memory, draw.texture);

    Squeeze squeeze;
    bool squeezed = false;
    if (draw.through && !draw.clear_mode && !fb_texture.target && draw.target.address != 0 &&
        shows(draw.target.address) && win.aspect() == settings::Aspect::fill) {
        squeeze = fill_squeeze(float(fbs.render_extent().width), float(fbs.render_extent().height));
        squeezed = squeeze_vertices(squeeze, s.expanded);
    }
    const bool merge = !sw.no_merge && !perf::alternate_off(perf::NewPath::merge);
    // Skinned draws decoded here keep a copy of their vertices for the in-between frames.
    const bool recording = interp_part.recording() && interp_part.data().current_record().usable;
    const bool skinned = recording && (draw.vertex_type & 0x600u) != 0;
    std::vector<GpuVertex>* replay_vertices =
        skinned && !raw && !draw.through ? &interp_part.data().current_record().vertices : nullptr;
    const std::uint32_t replay_index =
        replay_vertices ? std::uint32_t(replay_vertices->size()) : 0xFFFFFFFFu;

    // Vertex data. Sizes are 64-bit so that a huge raw draw fails the space check instead of
    // wrapping past it.
    DrawGroup& g = s.group;
    VkDeviceSize start = 0;
    std::uint64_t index_start = 0;
    std::uint64_t data_end = 0;
    const std::uint32_t stride = raw ? draw.raw_stride : sizeof(GpuVertex);
    auto* arena = static_cast<std::uint8_t*>(bufs.vertex_buffer().mapped);
    if (direct) {
        start = round_up(bufs.vertex_offset(), 16);
        if (merge && g.open && g.raw == raw && g.vertex_end == bufs.vertex_offset() &&
            ((!raw && !sw.no_tight_merge) ||
             (raw && draw.raw_stride == g.raw_stride && !draw_rec.gpu_decode_checked()))) {
            start = bufs.vertex_offset();
        }
        const std::uint64_t bytes = raw ? std::uint64_t(draw.raw_stride) * draw.raw_count
                                        : std::uint64_t(sizeof(GpuVertex)) * source.size();
        const std::uint64_t vertex_end = start + bytes;
        index_start = round_up(vertex_end, 4);
        const std::uint64_t needed = merge ? vertex_end : index_start + 2 * s.indices.size();
        if (needed > bufs.vertex_limit()) {
            report_out_of_space("vertex");
            trace_vertex_space(
                draw, {bytes, raw ? draw.raw_count : source.size(), s.indices.size(),
                       bufs.vertex_offset() - VkDeviceSize(bufs.region()) * vertex_region_size});
            return;
        }
        if (merge && bufs.index_offset() + 2 * (s.indices.size() + 2) > bufs.index_limit()) {
            report_out_of_space("index");
            return;
        }
        if (raw) {
            std::memcpy(arena + start, draw.raw_vertices, bytes);
        } else {
            auto* out = reinterpret_cast<GpuVertex*>(arena + start);
            for (std::size_t i = 0; i < source.size(); ++i) {
                out[i] = to_gpu_vertex(source[i], on.material, draw.material_ambient);
            }
            if (replay_vertices)
                replay_vertices->insert(replay_vertices->end(), out, out + source.size());
        }
        data_end = vertex_end;
        if (!merge) {
            std::memcpy(arena + index_start, s.indices.data(), 2 * s.indices.size());
            data_end = index_start + 2 * s.indices.size();
        }
    } else {
        start = bufs.vertex_offset();
        const std::uint64_t bytes = std::uint64_t(sizeof(GpuVertex)) * s.expanded.size();
        if (start + bytes > bufs.vertex_limit()) {
            report_out_of_space("vertex");
            return;
        }
        std::memcpy(arena + start, s.expanded.data(), bytes);
        if (replay_vertices)
            replay_vertices->insert(replay_vertices->end(), s.expanded.begin(), s.expanded.end());
        data_end = start + bytes;
    }

    PipelineKey key = pipeline_key_for(draw);
    if (raw) key.direct_vertices = true;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (s.failing_pipelines > 0) {
        --s.failing_pipelines;
    } else {
        pipeline = pipeline_for(key);
    }
    if (!pipeline) return;

    DrawStateA state;
    state.pipeline = pipeline;
    state.push = push_constants(draw, on);
    if (sw.trace_fb_textures && draw.texture.enabled && !draw.clear_mode) {
        trace_framebuffer_texture(draw);
    }
    state.texture_set = texcache.white_texture().set;
    if (textured) {
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (fb_texture.target) {
            set = framebuffer_descriptor(*fb_texture.target, draw.texture.format == 0);
            if (set) {
                const TextureState& t = draw.texture;
                state.push[20] = 1.0f;
                state.push[24] = float(t.width) * t.scale_u / 480.0f;
                state.push[25] = float(t.height) * t.scale_v / 272.0f;
                state.push[26] = (float(t.width) * t.offset_u + float(fb_texture.x)) / 480.0f;
                state.push[27] = (float(t.height) * t.offset_v + float(fb_texture.y)) / 272.0f;
            }
        }
        if (!set) {
            perf::SplitScope texture_time(perf::Split::texture);
            set = texture_descriptor(memory, draw);
        }
        if (set) state.texture_set = set;
    }

    // Render pass: one per run of draws into one framebuffer address.
    if (!frames_ring.in_pass() || fbs.pass_address() != draw.target.address) {
        flush_group();
        end_pass();
        begin_pass(draw.target.address, pass_load_flags(draw));
        forget_bindings();
        if (!frames_ring.in_pass()) return;
    }

    const float width = float(fbs.render_extent().width),
                height = float(fbs.render_extent().height);
    state.viewport = viewport_for(draw, width, height);
    state.scissor = scissor_for(draw.viewport, width, height, squeezed ? &squeeze : nullptr);
    state.blend_constants = blend_constants(key, draw);
    state.offsets = {s.lights_offset, s.object_offset, s.decode_offset};

    const VkDeviceSize vertex_start = start;
    const std::uint32_t first_instance = raw ? std::uint32_t(start) : 0;
    if (!direct) {
        flush_group();
        record_state(*this, s, state);
        vkCmdBindVertexBuffers(frames_ring.commands(), 0, 1, &bufs.vertex_buffer().buffer,
                               &vertex_start);
        vkCmdDraw(frames_ring.commands(), std::uint32_t(s.expanded.size()), 1, 0, 0);
        perf::count_recorded_draws(1);
        const auto count = std::uint32_t(s.expanded.size());
        record_draw_for_replay(draw, on.lighting, replay_index, state, start, VK_NULL_HANDLE, 0,
                               count, count, false, false);
    } else if (merge) {
        const std::uint32_t used = raw ? draw.raw_count : std::uint32_t(source.size());
        std::uint64_t base_vertex = g.open ? (start - g.vertex_base) / stride : 0;
        const bool joins = g.open && start == g.vertex_end && s.recorded_valid &&
                           same_state(s.recorded, state) && g.raw == raw &&
                           (!raw || g.raw_stride == draw.raw_stride) &&
                           !draw_rec.gpu_decode_checked() && (!recording || g.skinned == skinned) &&
                           base_vertex + used <= 65536;
        if (!joins) {
            flush_group();
            record_state(*this, s, state);
            bufs.align_indices(4);
            g = DrawGroup{true, start, start, bufs.index_offset(), 0, 0, raw, stride, skinned};
            base_vertex = 0;
        }
        record_draw_for_replay(draw, on.lighting, replay_index, state, start,
                               bufs.index_buffer().buffer, g.index_start,
                               std::uint32_t(s.indices.size()), used, joins, raw);
        auto* indices = reinterpret_cast<std::uint16_t*>(
            static_cast<std::uint8_t*>(bufs.index_buffer().mapped) + bufs.index_offset());
        for (std::size_t i = 0; i < s.indices.size(); ++i) {
            indices[i] = static_cast<std::uint16_t>(s.indices[i] + base_vertex);
        }
        bufs.use_indices(2 * s.indices.size());
        g.vertex_end = data_end;
        g.index_count += std::uint32_t(s.indices.size());
        ++g.draw_count;
    } else {
        record_state(*this, s, state);
        vkCmdBindVertexBuffers(frames_ring.commands(), 0, 1, &bufs.vertex_buffer().buffer,
                               &vertex_start);
        vkCmdBindIndexBuffer(frames_ring.commands(), bufs.vertex_buffer().buffer, index_start,
                             VK_INDEX_TYPE_UINT16);
        vkCmdDrawIndexed(frames_ring.commands(), std::uint32_t(s.indices.size()), 1, 0, 0,
                         first_instance);
        perf::count_recorded_draws(1);
        record_draw_for_replay(draw, on.lighting, replay_index, state, start,
                               bufs.vertex_buffer().buffer, index_start,
                               std::uint32_t(s.indices.size()),
                               raw ? draw.raw_count : std::uint32_t(source.size()), false, raw);
    }
    if (checked) {
        FrameSlot& fs = frames_ring.current();
        const auto first = static_cast<std::uint32_t>(fs.reference_vertices.size());
        fs.checked_draws.push_back({check_index, first, draw.raw_count, draw.vertex_type});
        for (std::uint32_t i = 0; i < draw.raw_count; ++i) {
            fs.reference_vertices.push_back(
                to_gpu_vertex(draw.vertices[i], on.material, draw.material_ambient));
        }
        fs.vertex_checked.resize(fs.reference_vertices.size(), 0);
        for (std::uint16_t index : s.indices) fs.vertex_checked[first + index] = 1;
    }
    bufs.use_vertices_to(data_end);
    draw_rec.count_submitted();
    perf::count_draw();
}

}  // namespace varnel::gpu
