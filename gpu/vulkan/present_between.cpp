// The in-between presents of frame interpolation: each takes its own slot (command buffer,
// fence, timestamps), shows the newer or the older picture or a blend of the two made by
// replaying the older frame, and is scheduled from the present clock within a budget of half a
// game frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "gpu/vulkan/interpolation_frames.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/perf_state.h"
#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

// Two entry points drive the work: poll_presents makes one present if it is already due, and
// present_until sleeps towards each due time up to a deadline. Both take the present from the
// clock first, which uses it up, and then hand it to present_between. That method waits for its
// slot's fence, collects the slot's old timestamps, acquires a swapchain image, picks or blends a
// picture, submits, and books the cost in the shared interpolation stats. The slot's fence and
// command buffer are reset only once an image is acquired, so a failed attempt leaves the slot
// reusable.
constexpr std::uint64_t acquire_limit_ns = 3'000'000;

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// SKRQ_INTERPOLATION_EXTRA_MS: extra milliseconds spent after each blended present (0..50).
double extra_ms() {
    // Read once, on the first call. Text that does not start with a number counts as 0, and `!(d >
    // 0)` also turns away NaN; 12 stays 12 and 80 becomes 50.
    static const double ms = [] {
        const std::optional<std::string> v = env("INTERPOLATION_EXTRA_MS");
        if (!v) return 0.0;
        char* end = nullptr;
        const double d = std::strtod(v->c_str(), &end);
        if (end == v->c_str() || !(d > 0)) return 0.0;
        return std::min(d, 50.0);
    }();
    return ms;
}

bool trace_presents() {
    static const bool on = [] {
        const std::optional<std::string> v = env("TRACE_INTERPOLATION");
        return v && *v == "presents";
    }();
    return on;
}

// The order matters: present_between uses the value as an index into its table of names for the
// trace.
enum class Shown { newer, older, blended };

}  // namespace

bool Impl::present_between(const pacing::PresentClock::Present& present, bool count_render_time) {
    perf::SplitScope timed(perf::Split::present);
    Interpolation& in = interp_part.data();
    InterpolationStats& stats = in.stats;
    const std::int64_t start = steady_ns();
    auto spent = [&] { return steady_ns() - start; };
    stats.skipped += std::uint32_t(std::max(0, present.passed_over));
    // A present is due at its moment plus the clock's delay, so this is how far past due the call
    // began, in microseconds. The stat keeps nanoseconds and treats an early start as 0.
    const std::int64_t late_us = start / 1000 - present.moment - present_state.clock().delay_us();
    stats.max_late = std::max(stats.max_late, std::max<std::int64_t>(0, late_us) * 1000);

    const std::uint32_t d = present_state.take_between_slot();
    const std::int64_t fence_start = steady_ns();
    // The GPU must be done with slot d before its replay regions are released and its command
    // buffer is reset further down.
    core.wait_fence(present_state.between_fence(d), "the wait for a present slot");
    perf::add_wait_time(std::uint64_t(steady_ns() - fence_start), perf::Stall::fence);
    if (present_state.timestamps_written(d) && present_state.between_query_pool()) {
        std::uint64_t values[4] = {};
        // Slot d owns queries 2d and 2d + 1. Each result is a value followed by its availability,
        // 16 bytes per query, so values[0] and values[2] are the times and values[1] and values[3]
        // tell whether they exist. That is why VK_NOT_READY is accepted below.
        const VkResult r = vkGetQueryPoolResults(
            core.device(), present_state.between_query_pool(), 2 * d, 2, sizeof values, values, 16,
            VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
        if ((r == VK_SUCCESS || r == VK_NOT_READY) && values[1] && values[3]) {
            // Masking the difference keeps it right when the counter wraps between the two stamps.
            // The period is in nanoseconds per tick, so 2,000,000 ticks of 1 ns give 2 ms.
            const double ms = double((values[2] - values[0]) & core.timestamp_mask()) *
                              double(core.timestamp_period()) / 1e6;
            stats.gpu_ms += ms;
            ++stats.gpu_samples;
            perf::add_gpu_time(ms);
        }
        present_state.note_timestamps(d, false);
    }

    // Used before the fence is reset, so the fence is still signalled and the next wait on this
    // slot returns at once.
    auto not_made = [&] {
        ++stats.display_busy;
        if (count_render_time) perf::add_render_time(std::uint64_t(spent()));
        return false;
    };
    present_state.check_swapchain();
    if (present_state.recreate_wanted())
        recreate_swapchain(present_state, gui, win, core, fbs.render_extent());
    if (!present_state.swapchain()) return false;
    VkCommandBuffer cmd = present_state.between_commands(d);
    std::uint32_t index = 0;
    const auto acquire_start = steady_ns();
    const VkResult acquired = present_state.acquire_between(
        core.device(), present_state.acquire_semaphore(frames_ring, cmd), acquire_limit_ns, index);
    perf::add_wait_time(std::uint64_t(steady_ns() - acquire_start), perf::Stall::acquire);
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
        present_state.ask_recreate();
        return not_made();
    }
    // A suboptimal acquire has still handed over an image, so the present goes ahead. Other codes,
    // such as a timeout after the 3 ms limit, mean there is no image to draw to.
    if (acquired == VK_SUBOPTIMAL_KHR) {
        present_state.note_suboptimal();
    } else if (acquired != VK_SUCCESS) {
        return not_made();
    }
    present_state.preacquire(index);
    const VkFence slot_fence = present_state.between_fence(d);
    // From here on the submit has to happen: a fence that was reset but not submitted would block
    // the next wait on this slot.
    vkResetFences(core.device(), 1, &slot_fence);
    interp_part.release_regions(d);
    vkResetCommandBuffer(cmd, 0);
    auto begin = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);

    const float t = present.blend;
    const FrameRecord& older = in.older_record();
    const FrameRecord& newer = in.newer_record();
    const Target* picture = &interp_part.newest_picture();
    Shown shown = Shown::newer;
    if (t >= 0.999f || !interp_part.pictures_ready()) {
        ++stats.plain_newest;
    } else {
        // The older picture is the fallback: it stays chosen when a condition for blending fails
        // or the blend target cannot be created.
        picture = &interp_part.older_picture();
        shown = Shown::older;
        const bool blendable = !in.matching.cut && older.complete && older.usable && newer.usable;
        // The replay works from the older frame's record, so it is refused once the texture
        // watermark has moved past that record's stamp.
        const bool textures_kept = texcache.texture_watermark() <= older.texture_stamp;
        if (t > 0.001f && blendable && textures_kept) {
            Target& blend = interp_part.blend_target(d);
            std::string error;
            if (!blend.color && !fbs.create_target(core, bufs, blend, error)) {
                std::cout << "[render] frame interpolation has no room to blend: " << error << "\n";
                fbs.destroy_target(core, bufs, blend);
            } else {
                if (present_state.between_query_pool()) {
                    // Queries have to be reset before they are written again. The two stamps
                    // bracket the replay alone.
                    vkCmdResetQueryPool(cmd, present_state.between_query_pool(), 2 * d, 2);
                    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                        present_state.between_query_pool(), 2 * d);
                }
                const std::int64_t replay_start = steady_ns();
                replay(interp_part, core, frames_ring, bufs, fbs, cmd, d, t);
                // The regions used by the replay stay with slot d until its next turn, when the
                // fence has shown that the GPU no longer reads them.
                interp_part.keep_replay_regions(d);
                stats.recording_time += steady_ns() - replay_start;
                if (present_state.between_query_pool()) {
                    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                                        present_state.between_query_pool(), 2 * d + 1);
                    present_state.note_timestamps(d, true);
                }
                picture = &blend;
                shown = Shown::blended;
            }
        } else if (t <= 0.001f) {
            ++stats.plain_older;
        } else if (!blendable) {
            ++stats.plain_cut;
        } else {
            ++stats.plain_textures_dropped;
        }
    }

    gui.set_draw_data(present_state.between_ui());
    submit_and_present(cmd, present_state.between_fence(d), picture, true, false);
    if (shown == Shown::blended && extra_ms() > 0) {
        // This spins before the duration is taken, so the extra time counts as part of the blended
        // present's cost.
        const std::int64_t until = steady_ns() + std::int64_t(extra_ms() * 1e6);
        while (steady_ns() < until) {}
    }
    const std::int64_t duration = spent();
    if (trace_presents()) {
        static const char* const names[] = {"newer", "older", "blended"};
        std::fprintf(stderr,
                     "[interp] present at moment %+.1f ms, t %.3f, %s, late %.1f ms, skipped %u, "
                     "%.2f ms\n",
                     double(present.moment - newer.flip_moment) / 1000.0, double(t),
                     names[int(shown)], double(late_us) / 1000.0, unsigned(present.passed_over),
                     double(duration) / 1e6);
    }
    ++stats.presents;
    if (shown == Shown::blended) {
        ++stats.blended_presents;
        stats.blended_time += duration;
    } else {
        stats.plain_time += duration;
    }
    if (count_render_time) perf::add_render_time(std::uint64_t(duration));
    perf::count_present();
    return true;
}

bool Impl::poll_presents(std::int64_t now_us, bool count_render_time, bool unbudgeted) {
    if (!present_state.interpolating()) return false;
    const std::optional<std::int64_t> due = present_state.clock().next_due();
    if (!due || *due > now_us) return false;
    // The spent time is in nanoseconds and frame_us in microseconds, hence the 1000. With two
    // vblanks per frame (33366 us), presents are dropped once more than 16.683 ms are spent. The
    // due present is still taken, or it would come up as due again on the next poll.
    if (!unbudgeted && 2 * present_state.between_spent() > present_state.clock().frame_us * 1000) {
        present_state.clock().take(now_us);
        ++interp_part.data().stats.over_budget;
        return false;
    }
    const std::optional<pacing::PresentClock::Present> p = present_state.clock().take(now_us);
    if (!p) return false;
    const std::int64_t start = steady_ns();
    const bool made = present_between(*p, count_render_time);
    // Attempts that failed are charged too, since waiting for a fence or an image costs time as
    // well.
    if (!unbudgeted) present_state.add_between_spent(steady_ns() - start);
    return made;
}

// Neither checks nor charges the budget that poll_presents keeps. It returns when the next present
// falls after the deadline.
void Impl::present_until(std::int64_t deadline_us) {
    while (present_state.interpolating()) {
        const std::optional<std::int64_t> due = present_state.clock().next_due();
        if (!due || *due > deadline_us) return;
        std::int64_t now = steady_ns() / 1000;
        if (*due > now) {
            const std::int64_t start = steady_ns();
            while (now < *due) {
                // Rounded up to whole milliseconds, so 1500 us left becomes a sleep of 2 ms;
                // rounding down would turn the last fraction into a run of zero-length sleeps.
                const std::int64_t ms =
                    std::min<std::int64_t>((*due - now + 999) / 1000, 24ll * 3600 * 1000);
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                now = steady_ns() / 1000;
            }
            perf::add_pacing_time(std::uint64_t(steady_ns() - start));
        }
        if (!present_state.interpolating()) return;
        const std::optional<std::int64_t> still = present_state.clock().next_due();
        if (!still || now < *still) return;
        const std::optional<pacing::PresentClock::Present> p = present_state.clock().take(now);
        // The present is already used up, so a failure drops it. Leaving the loop also avoids
        // trying a busy display again for each remaining present.
        if (!p || !present_between(*p, true)) return;
    }
}

}  // namespace varnel::gpu
