// Frame interpolation's bookkeeping at the end of each game frame: the frame records rotate, the
// finished frame's picture is copied, the two finished frames are matched and counted; the
// recording of draws for a later replay; the reset; and the replay's self-check.
#include "gpu/vulkan/interpolation_frames.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "gpu/vulkan/bmp.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/present_rates.h"
#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "settings/settings.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;
using Target = Impl::Target;

// `trouble` prints only frames with a notable cut or many rejected pairs; `frames` prints two
// lines for each frame that is traced.
enum class FrameTrace { off, trouble, frames };

FrameTrace frame_trace() {
    // Read once, at the first call; a later change of the variable has no effect. Both "frames"
    // and "presents" give the full trace, and another value gives `trouble`.
    static const FrameTrace trace = [] {
        const std::optional<std::string> v = env("TRACE_INTERPOLATION");
        if (!v) return FrameTrace::off;
        return *v == "frames" || *v == "presents" ? FrameTrace::frames : FrameTrace::trouble;
    }();
    return trace;
}

double ms_between(std::int64_t later_us, std::int64_t earlier_us) {
    // Microseconds to milliseconds, negative when the order is reversed: 1,016,500 and 1,000,000
    // give 16.5.
    return double(later_us - earlier_us) / 1000.0;
}

std::int64_t now_us() {
    // A steady clock, so setting the system time does not disturb it. The flip moments that
    // trace_frame subtracts from this must come from the same clock.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Brings a picture into colour-attachment layout as every target is kept.
void copy_picture(const DeviceContext& core, Extent extent, VkCommandBuffer cmd, VkImage from,
                  Target& to) {
    // The transition below names colour attachment as the old layout of `to`, so a target that was
    // just created must be brought there first.
    core.initialize_layouts(cmd, to);
    transition(cmd, from, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    transition(cmd, to.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    VkImageCopy copy{};
    copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.dstSubresource = copy.srcSubresource;
    copy.extent = {extent.width, extent.height, 1};
    vkCmdCopyImage(cmd, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, to.color,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    perf::count_target_copy();
    transition(cmd, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    transition(cmd, to.color, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
}

void count_frame_stats(InterpolationStats& s, const interpolation::Matching& m) {
    // Draw and pair counts add up over all frames, while distance, turn and move keep the largest
    // value seen. The camera's figures count only when the matching found a camera.
    ++s.frames;
    s.eligible_draws += m.eligible_newer;
    s.matched_draws += m.matched;
    if (m.continued) ++s.continued_frames;
    s.rejected_pairs += m.rejected;
    s.rejected_shared_pairs += m.rejected_shared;
    s.max_kept_distance = std::max(s.max_kept_distance, m.kept_distance);
    if (m.has_camera) {
        s.max_turn = std::max(s.max_turn, m.camera_degrees);
        s.max_move = std::max(s.max_move, m.camera_units);
    }
    // A null `cut` means the pair was not cut, so there is no reason to count it under.
    if (m.cut) ++s.cuts[m.cut];
}

void trace_frame(std::uint64_t frame_number, const Interpolation& in, std::int64_t moment_us) {
    const FrameTrace trace = frame_trace();
    if (trace == FrameTrace::off) return;
    const interpolation::Matching& m = in.matching;
    const auto frame = static_cast<unsigned long long>(frame_number);
    if (trace == FrameTrace::frames) {
        // The records have rotated by now: `older` is the frame before the one just finished. Its
        // flip moment means something only when it was completed, so the first frame after a reset
        // prints 0.
        const FrameRecord& older = in.records[in.older];
        const double since = older.complete ? ms_between(moment_us, older.flip_moment) : 0.0;
        std::fprintf(stderr,
                     "[interp] flip %llu at moment %lld us (%+.1f ms after the one before), %.1f "
                     "ms after it\n",
                     frame, static_cast<long long>(moment_us), since,
                     ms_between(now_us(), moment_us));
    } else if (!((m.cut && m.eligible_newer > 0) || m.rejected >= 50)) {
        // In `trouble` mode a frame passes with a cut and at least one eligible draw, or with 50
        // rejected pairs. A cut on a frame without eligible draws and 49 rejected pairs prints
        // nothing.
        return;
    }
    std::fprintf(stderr,
                 "[interp] frame %llu: eligible %u/%u matched %u camera %.2f deg %.2f units, "
                 "rejected %u (%u shared, up to %.0f units, kept up to %.0f)%s%s%s\n",
                 frame, m.eligible_older, m.eligible_newer, m.matched, double(m.camera_degrees),
                 double(m.camera_units), m.rejected, m.rejected_shared, double(m.rejected_distance),
                 double(m.kept_distance), m.continued ? " (continued)" : "", m.cut ? " cut: " : "",
                 m.cut ? m.cut : "");
    std::fflush(stderr);
}

}  // namespace

void FrameRecord::clear() {
    summaries.clear();
    summary_groups.clear();
    groups.clear();
    vertices.clear();
    uniform_blocks.clear();
    // -1 stands for no block copied yet, since a mark otherwise holds the arena offset of the last
    // copied block.
    uniform_mark = -1;
    bone_blocks.clear();
    bone_mark = -1;
    usable = false;
    complete = false;
}

void Interpolation::forget_matching(const char* cut) {
    matching = interpolation::Matching{};
    matching.cut = cut;
}

Interpolation& InterpolationPart::data() {
    // Made at the first use, so the data costs nothing until something asks for it. The game's own
    // thresholds replace the defaults first; the environment switch comes after them because it
    // must override either.
    if (!data_) {
        data_ = std::make_shared<Interpolation>();
        if (const auto* t = game().cut_thresholds) data_->thresholds = *t;
        if (env_set("INTERPOLATION_NO_MOTION_GUARD")) data_->thresholds.own_motion_units = 0;
    }
    return *data_;
}

bool interpolation_wanted(const Presenter& present) {
    return present_rates::interpolation_wanted(
        {present.frame_rate(), settings::current().unthrottled, present.frame_held(),
         present.fast_forward(), present.governor().rate(), pacing::game_rate()});
}

void start_frame_record(InterpolationPart& interp, const TextureCache& textures) {
    Interpolation& in = interp.data();
    FrameRecord& rec = in.current_record();
    // Safe to call repeatedly within a frame: the first call clears and opens the record, and the
    // others return here without losing the draws already recorded.
    if (rec.usable) return;
    rec.clear();
    rec.usable = true;
    // check_replay compares this stamp with the cache's texture watermark and does not replay a
    // record whose stamp lies below it.
    rec.texture_stamp = textures.next_texture_id();
}

void finish_interpolated_frame(InterpolationPart& interp_part, DeviceContext& core,
                               GpuResources& bufs, const FramebufferTargets& fbs,
                               const FrameRing& frames_ring, VkImage image, std::uint32_t address,
                               std::int64_t moment_us) {
    // Runs at the flip, in a fixed order: close the current record, rotate the three records, copy
    // the shown picture, then match the two finished frames. Matching needs the rotation done, and
    // the trace needs the matching.
    perf::SplitScope timed(perf::Split::interp);
    Interpolation& in = interp_part.data();
    FrameRecord& finished = in.current_record();
    // Recording that is off at the flip leaves a record that cannot be relied on to hold the whole
    // frame, so it takes no part in matching or replay.
    if (!interp_part.recording()) finished.usable = false;
    // Which draws are eligible depends on the address shown, which is known only at the flip, so
    // it is not settled while draws are recorded.
    interpolation::mark_eligible(finished.summaries, address, in.thresholds.include_flat);
    finished.shown_address = address;
    finished.flip_moment = moment_us;
    finished.complete = true;

    // The three records change roles without being copied. With older 0, newer 1 and current 2,
    // this gives older 1, newer 2 and current 0: the oldest record is emptied for the next frame.
    const std::uint32_t recycled = in.older;
    in.older = in.newer;
    in.newer = in.current;
    in.current = recycled;
    in.current_record().clear();
    // The vertex regions go round in threes like the records: after region 2 the next recorded
    // frame gets region 0.
    bufs.advance_next_region();

    Target& picture = interp_part.next_picture();
    if (!picture.color) {
        std::string error;
        // Pictures are made when first needed. `fail_pictures` forces the failing path below
        // without asking for memory.
        const bool made = !in.fail_pictures && fbs.create_target(core, bufs, picture, error);
        if (!made) {
            if (in.fail_pictures) error = "no picture memory (forced)";
            std::cout << "[render] frame interpolation has no room for its pictures: " << error
                      << "\n";
            // A target that failed partway may hold some of its objects, so it is freed before the
            // pictures are dropped. Returning here also skips the matching for this frame.
            fbs.destroy_target(core, bufs, picture);
            interp_part.drop_pictures();
            return;
        }
    }
    interp_part.take_next_picture();
    // Only recorded here, into the frame's own command buffer; the picture holds the frame once
    // those commands have run.
    copy_picture(core, fbs.render_extent(), frames_ring.commands(), image, picture);

    const FrameRecord& older = in.older_record();
    const FrameRecord& newer = in.newer_record();
    // `newer` was completed a few steps above, so only its `usable` is tested. `older` may be a
    // cleared record, as at the first flip after a reset.
    if (older.complete && older.usable && newer.usable) {
        in.matching = in.matcher.match(older.summaries, newer.summaries, in.thresholds);
    } else {
        // Motion carried over from earlier frames would not fit the next pair after a gap, so the
        // matcher drops it along with the result. The reason tells a missing earlier frame from
        // one that was there but not recorded.
        in.matcher.forget_motion();
        in.forget_matching(older.complete ? "not recorded" : "no frame before");
    }
    in.camera_motion = in.matching.has_camera ? interpolation::rigid_motion(in.matching.camera)
                                              : interpolation::RigidMotion{};
    // Frames that could not be matched are counted too, with their reason among the cuts.
    count_frame_stats(in.stats, in.matching);
    trace_frame(frames_ring.frame_number(), in, moment_us);
}

void destroy_interpolation_targets(InterpolationPart& interp, DeviceContext& core,
                                   const FramebufferTargets& fbs, const GpuResources& bufs) {
    interp.for_each_target([&](Target& t) { fbs.destroy_target(core, bufs, t); });
    interp.drop_pictures();
}

void reset_interpolation(InterpolationPart& interp, Presenter& present) {
    Interpolation& in = interp.data();
    for (FrameRecord& rec : in.records) rec.clear();
    interp.drop_pictures();
    present.clock().reset();
    in.matcher.forget_motion();
    // A null reason: a reset is not counted or traced as a cut. The next flip then reports "no
    // frame before", since the records are empty.
    in.forget_matching(nullptr);
    in.camera_motion = {};
    present.set_interpolating(false);
}

void record_draw_for_replay(InterpolationPart& interp, const GpuResources& bufs,
                            const DrawSubmission& s, const DrawCall& draw, bool lighting,
                            std::uint32_t first_vertex, const DrawStateA& state, VkDeviceSize at,
                            VkBuffer indices, VkDeviceSize index_at, std::uint32_t count,
                            std::uint32_t vertex_count, bool merge, bool direct) {
    if (!interp.recording()) return;
    Interpolation& in = interp.data();
    FrameRecord& rec = in.current_record();
    if (!rec.usable) return;
    perf::SplitScope timed(perf::Split::replay);
    // Either of the two bits is enough: 0x200 and 0x400 both count as skinned, while 0x1ff does
    // not.
    const bool skinned = (draw.vertex_type & 0x600u) != 0;
    // Only the last group can grow, so a group's draws stay consecutive in `summaries`. A
    // mergeable draw still opens a new group when the record is empty or when its skinning differs
    // from the last group's.
    if (merge && !rec.groups.empty() && rec.groups.back().skinned == skinned) {
        ReplayGroup& g = rec.groups.back();
        // The group keeps a first vertex only while its draws follow each other without gaps: 30
        // vertices from 100 must be continued at 130. After one gap it becomes `no_index` and
        // stays so, because the test no longer applies.
        if (g.first_vertex != no_index && first_vertex != g.first_vertex + g.vertex_count)
            g.first_vertex = no_index;
        g.count += count;
        g.vertex_count += vertex_count;
    } else {
        ReplayGroup g;
        g.state = state;
        g.target_address = draw.target.address;
        g.vertex_offset = at;
        g.index_buffer = indices;
        g.index_offset = index_at;
        g.count = count;
        g.vertex_count = vertex_count;
        // Taken before this draw's summary is pushed, so it is the index that summary is about to
        // get.
        g.first_summary = std::uint32_t(rec.summaries.size());
        g.first_vertex = first_vertex;
        g.direct = direct;
        g.skinned = skinned;
        auto* arena = static_cast<const std::uint8_t*>(bufs.vertex_buffer().mapped);
        if (lighting && arena) {
            // Compared with the last copied offset only: groups at offsets 256, 256, 512 and 256
            // store three blocks, as the last does not find the first again. The bytes are copied
            // so that later writes to the mapped buffer cannot change the record.
            if (rec.uniform_blocks.empty() || std::int32_t(s.object_offset) != rec.uniform_mark) {
                auto& block = rec.uniform_blocks.emplace_back();
                std::memcpy(block.data(), arena + s.object_offset, object_copy_size);
                rec.uniform_mark = std::int32_t(s.object_offset);
            }
            g.uniform_index = std::uint32_t(rec.uniform_blocks.size() - 1);
        }
        // The sum is made in 64 bits, and a copy that ends exactly at the buffer's end is still
        // allowed; anything beyond would read past the mapping. Groups that fail a condition keep
        // the default bone index.
        if (direct && skinned && arena && s.decode_valid &&
            s.decode_offset + VkDeviceSize(bone_copy_size) <= vertex_buffer_size) {
            if (rec.bone_blocks.empty() || std::int32_t(s.decode_offset) != rec.bone_mark) {
                auto& block = rec.bone_blocks.emplace_back();
                std::memcpy(block.data(), arena + s.decode_offset, bone_copy_size);
                rec.bone_mark = std::int32_t(s.decode_offset);
            }
            g.bone_index = std::uint32_t(rec.bone_blocks.size() - 1);
        }
        rec.groups.push_back(g);
    }
    // Runs for merged and new groups alike, after the branch has made sure that a last group
    // exists.
    rec.groups.back().summary_count += 1;
    rec.summaries.push_back(interpolation::summarize(draw));
    // Kept in step with `summaries`: entry i names the group that draw i belongs to, so one must
    // not grow without the other.
    rec.summary_groups.push_back(std::uint32_t(rec.groups.size() - 1));
}

void check_replay(InterpolationPart& interp_part, DeviceContext& core, const FrameRing& frames_ring,
                  const GpuResources& bufs, const FramebufferTargets& fbs,
                  const TextureCache& texcache) {
    Interpolation& in = interp_part.data();
    const FrameRecord& older = in.older_record();
    // The older frame can be replayed only if it is complete and recorded, both pictures are there
    // and the pair was not cut. A stamp below the watermark also ends the check, since its
    // textures may no longer be the ones it used.
    if (!older.complete || !older.usable || !in.newer_record().usable ||
        !interp_part.pictures_ready() || in.matching.cut ||
        older.texture_stamp < texcache.texture_watermark())
        return;
    Target& blend = interp_part.blend_target(0);
    std::string error;
    if (!blend.color && !fbs.create_target(core, bufs, blend, error)) {
        fbs.destroy_target(core, bufs, blend);
        return;
    }
    // Submitted work may still be using the pictures or the blend target, so it has to end before
    // they are read back and drawn over.
    vkDeviceWaitIdle(core.device());
    const std::vector<std::uint32_t> a = fbs.read_image(core, interp_part.older_picture());
    core.run_commands([&](VkCommandBuffer cmd) {
        // Step 0 draws the older frame at its own moment, so the result should equal the picture
        // kept of it; each differing pixel points at something the record did not reproduce.
        replay(interp_part, core, frames_ring, bufs, fbs, cmd, 0, 0.0f);
    });
    const std::vector<std::uint32_t> b = fbs.read_image(core, blend);
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t differ = 0;
    // Compares whole packed pixels: a difference in one channel or in all of them adds one.
    for (std::size_t i = 0; i < n; ++i) differ += a[i] != b[i];
    std::printf(
        "[interp] replay check at frame %llu: %zu of %zu pixels differ from the frame "
        "drawn again (%zu draw calls)\n",
        static_cast<unsigned long long>(frames_ring.frame_number()), differ, a.size(),
        older.groups.size());
    std::fflush(stdout);
    static const std::optional<std::string> dir = env("SCREENSHOT_DIR");
    // Without a folder the check ends with the printed count; the pictures and the halfway replay
    // are made only for the files.
    if (!dir) return;
    const std::string base = *dir + "/replay_" + std::to_string(frames_ring.frame_number());
    const std::uint32_t w = fbs.render_extent().width, h = fbs.render_extent().height;
    auto write = [&](const std::string& suffix, const std::vector<std::uint32_t>& pixels) {
        if (!pixels.empty()) write_bmp(base + suffix, pixels.data(), w, h, false);
    };
    write("_older.bmp", a);
    write("_again.bmp", b);
    core.run_commands([&](VkCommandBuffer cmd) {
        // Draws halfway between the two frames into the same blend target. The first result was
        // already read into `b`, so overwriting it here loses nothing.
        replay(interp_part, core, frames_ring, bufs, fbs, cmd, 0, 0.5f);
    });
    write("_half.bmp", fbs.read_image(core, blend));
    write("_newer.bmp", fbs.read_image(core, interp_part.newest_picture()));
}

}  // namespace varnel::gpu
