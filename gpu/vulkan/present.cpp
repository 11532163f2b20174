// Presentation: the end of each guest frame on the GPU, the game picture scaled into the window
// with the performance overlay and the interface over it, the interface-only present, the held
// picture and fast-forward's present spacing.
#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>

#include "gpu/vulkan/interpolation_frames.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/perf_state.h"
#include "gpu/vulkan/present_rates.h"
#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"
#include "settings/settings.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

// Fast loading presents at most this often.
constexpr std::int64_t fast_present_spacing_ns = 33'000'000;

std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point since) {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - since)
                             .count());
}

// Blit of a whole colour image of width x height into `to`; the offsets are corners, not sizes. A
// 640x360 source sent to x 100, y 50, 1280x720 gets the destination corners (100, 50) and (1380,
// 770).
VkImageBlit whole_blit(std::int32_t width, std::int32_t height, const BlitRect& to) {
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstSubresource = blit.srcSubresource;
    blit.srcOffsets[1] = {width, height, 1};
    blit.dstOffsets[0] = {to.x, to.y, 0};
    blit.dstOffsets[1] = {to.x + to.width, to.y + to.height, 1};
    return blit;
}

// The image must already be in TRANSFER_DST layout, and the call must be outside a render pass, as
// Vulkan requires for this clear.
void clear_image(VkCommandBuffer cmd, VkImage image, float r, float g, float b) {
    VkClearColorValue color{};
    color.float32[0] = r;
    color.float32[1] = g;
    color.float32[2] = b;
    color.float32[3] = 1.0f;
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
}

// Orders two transfer steps of one command buffer. record_game_blit needs it between the clear and
// the blit, as both write the same image and Vulkan would otherwise leave their order open.
void transfer_barrier(VkCommandBuffer cmd) {
    auto b = vk_struct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1,
                         &b, 0, nullptr, 0, nullptr);
}

// Draw data without vertices counts as no interface, which saves the render pass in
// submit_and_present.
bool has_ui_items(const ImDrawData* data) { return data && data->Valid && data->TotalVtxCount > 0; }

// The game picture `source` (of `render`) scaled into the swapchain image `image`, its bars
// cleared first when the picture does not cover the image.
void record_game_blit(VkCommandBuffer cmd, const Presenter& present_state, const WindowPart& win,
                      Extent render, VkImage source, VkImage image) {
    const BlitRect to =
        game_picture_rect(present_state.swapchain_extent(), win.content_offset(),
                          win.content_extent(), win.aspect() == settings::Aspect::original);
    if (to.cleared) {
        clear_image(cmd, image, 0, 0, 0);
        transfer_barrier(cmd);
    }
    const VkImageBlit blit =
        whole_blit(std::int32_t(render.width), std::int32_t(render.height), to);
    // The blit does the scaling: nearest keeps the pixels hard-edged for the sharp setting, and
    // linear smooths them.
    vkCmdBlitImage(cmd, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                   present_state.sharp_screen() ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
    perf::count_target_copy();
}

// The performance overlay drawn, copied and scaled into the corner of the game picture.
void record_overlay(VkCommandBuffer cmd, OverlayImage& hud_image, const Presenter& present_state,
                    const FrameRing& frames_ring, const WindowPart& win, VkImage image) {
    // Each early return just leaves the overlay out of this present; the game picture is already
    // recorded.
    if (!hud_image.ready()) return;
    const std::optional<BlitRect> to = overlay_rect(win.content_offset(), win.content_extent());
    if (!to) return;
    const VkBuffer staging =
        hud_image.draw_into_staging(present_state.command_index(frames_ring, cmd));
    if (!staging) return;
    // UNDEFINED lets the driver discard the previous overlay, which is fine because the copy below
    // rewrites the full overlay area.
    transition(cmd, hud_image.image(), VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {std::uint32_t(perf::overlay_width), std::uint32_t(perf::overlay_height), 1};
    vkCmdCopyBufferToImage(cmd, staging, hud_image.image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                           &copy);
    transition(cmd, hud_image.image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    const VkImageBlit blit = whole_blit(perf::overlay_width, perf::overlay_height, *to);
    vkCmdBlitImage(cmd, hud_image.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
}

}  // namespace

// Ends the frame on the GPU without touching the window: no swapchain image, no semaphores.
// present uses it for frames that fast-forward drops and for frames whose pictures are shown later
// by the in-between presents. Pending draws must be flushed before the pass ends, and the pass
// must end before the command buffer does.
void Impl::submit_frame() {
    perf::SplitScope timed(perf::Split::present);
    draw_rec.flush_group(frames_ring.commands(), bufs);
    end_pass(frames_ring, draw_rec, bufs);
    frames_ring.end_segment(frames_ring.commands());
    vkEndCommandBuffer(frames_ring.commands());
    std::array<VkCommandBuffer, 2> batch{};
    auto submit = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    // frame_batch fills `batch`, which has room for two command buffers, and returns how many to
    // submit.
    submit.commandBufferCount =
        texcache.frame_batch(core, tex_images.parts(), frames_ring.commands(), batch);
    submit.pCommandBuffers = batch.data();
    const auto start = std::chrono::steady_clock::now();
    if (vkQueueSubmit(core.queue(), 1, &submit, frames_ring.fence()) == VK_ERROR_DEVICE_LOST)
        core.device_lost("a frame's submit");
    perf::add_wait_time(elapsed_ns(start), perf::Stall::submit);
    frames_ring.end_frame();
}

// Shared end of present and present_ui: gets a swapchain image, records picture, overlay and
// interface into it, submits `cmd` with the fence `done` and queues the present. A null `picture`
// clears the window to its empty colour. `game_present` allows the overlay, and `frame_end` also
// closes the ring's frame. When no image can be had, the work is still submitted and only the
// window part is left out.
void Impl::submit_and_present(VkCommandBuffer cmd, VkFence done, const Target* picture,
                              bool game_present, bool frame_end) {
    // An image acquired earlier belongs to the present swapchain and its index would mean nothing
    // in a new one, so the swapchain is not recreated until that image has been used.
    if (!present_state.preacquired()) {
        present_state.check_swapchain();
        if (present_state.recreate_wanted())
            recreate_swapchain(present_state, gui, win, core, fbs.render_extent());
    }
    ImDrawData* ui = gui.take_draw_data();
    const bool draw_ui = gui.ready() && has_ui_items(ui);
    // A game frame with nothing to show still shows the clear colour, not the older image.
    const bool needs_image = picture || !game_present || draw_ui || frame_end;

    if (frame_end) {
        frames_ring.end_segment(cmd);
    }

    std::uint32_t index = 0;
    bool acquired = false;
    if (present_state.preacquired()) {
        // Taken even when there is nothing new to show: an acquired image is given back by
        // presenting it.
        index = present_state.take_preacquired();
        acquired = true;
    } else if (needs_image && present_state.swapchain()) {
        // There is no timeout, so this call can block until the display frees an image. The time
        // is booked as a wait rather than as work.
        const auto start = std::chrono::steady_clock::now();
        const VkResult r = vkAcquireNextImageKHR(
            core.device(), present_state.swapchain(), UINT64_MAX,
            present_state.acquire_semaphore(frames_ring, cmd), VK_NULL_HANDLE, &index);
        perf::add_wait_time(elapsed_ns(start), perf::Stall::acquire);
        // No image was acquired and the semaphore will not be signalled, so `acquired` stays false
        // and this present is skipped.
        if (r == VK_ERROR_OUT_OF_DATE_KHR) {
            present_state.ask_recreate();
        } else if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) {
            // A suboptimal swapchain still hands over an image and signals the semaphore, so the
            // image must be used; the note is all that happens here.
            if (r == VK_SUBOPTIMAL_KHR) present_state.note_suboptimal();
            acquired = true;
        }
    }
    core.breadcrumb(cmd,
                    frame_end ? "the frame's copy to the window" : "a present's copy to the window",
                    frames_ring.frame_number());

    bool captured = false;
    if (acquired) {
        VkImage image = present_state.swapchain_image(index);
        // The old contents may be discarded, because the clear, or the blit with its cleared bars,
        // covers the whole image.
        transition(cmd, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_ASPECT_COLOR_BIT);
        if (picture) {
            // Targets rest in colour-attachment layout between uses. The picture is changed for
            // the blit and put back right after, so that later passes find it as they expect.
            transition(cmd, picture->color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                       VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
            record_game_blit(cmd, present_state, win, fbs.render_extent(), picture->color, image);
            transition(cmd, picture->color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
        } else {
            clear_image(cmd, image, empty_window_color[0], empty_window_color[1],
                        empty_window_color[2]);
        }
        // Drawn before the interface, which therefore covers it. Presents from present_ui pass
        // false and carry no overlay.
        if (game_present && hud_image.shown()) {
            const auto start = std::chrono::steady_clock::now();
            record_overlay(cmd, hud_image, present_state, frames_ring, win, image);
            perf::add_overlay_time(elapsed_ns(start));
        }
        // Follows the image's current layout through the optional steps below, so that the last
        // transition starts from the right one whether or not the interface or a capture came in
        // between.
        VkImageLayout layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        // The index check keeps an image without a framebuffer from reaching gui.framebuffer; that
        // present goes out without the interface.
        if (draw_ui && index < gui.framebuffer_count()) {
            transition(cmd, image, layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                       VK_IMAGE_ASPECT_COLOR_BIT);
            layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            auto info = vk_struct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
            info.renderPass = gui.pass();
            info.framebuffer = gui.framebuffer(index);
            info.renderArea = {
                {0, 0},
                {present_state.swapchain_extent().width, present_state.swapchain_extent().height}};
            vkCmdBeginRenderPass(cmd, &info, VK_SUBPASS_CONTENTS_INLINE);
            gui.prepare_images(tex_images, core, ui, cmd);
            ImGui_ImplVulkan_RenderDrawData(ui, cmd, VK_NULL_HANDLE);
            vkCmdEndRenderPass(cmd);
        }
        // Recorded after the interface pass, so the capture shows the window as presented, overlay
        // and interface included.
        if (capture_state.wants_copy() && present_state.can_read_back()) {
            if (layout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
                transition(cmd, image, layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           VK_IMAGE_ASPECT_COLOR_BIT);
            layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            capture_state.record_window_copy(core, cmd, image, present_state.swapchain_extent());
            // Only a copy that has a buffer behind it is written to a file after the submit.
            captured = capture_state.read_back_buffer() != VK_NULL_HANDLE;
        }
        transition(cmd, image, layout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_ASPECT_COLOR_BIT);
    }

    vkEndCommandBuffer(cmd);
    std::array<VkCommandBuffer, 2> batch{};
    auto submit = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = texcache.frame_batch(core, tex_images.parts(), cmd, batch);
    submit.pCommandBuffers = batch.data();
    VkSemaphore wait = present_state.acquire_semaphore(frames_ring, cmd);
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    // Without an acquired image nothing will signal the semaphore, and a submit that waited on it
    // would not finish.
    if (acquired) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &wait;
        submit.pWaitDstStageMask = &stage;
        submit.signalSemaphoreCount = 1;
        // Chosen by image index and not by frame: the display may go on using this semaphore until
        // the same image is acquired again.
        submit.pSignalSemaphores = present_state.present_semaphore(index);
    }
    auto start = std::chrono::steady_clock::now();
    if (vkQueueSubmit(core.queue(), 1, &submit, done) == VK_ERROR_DEVICE_LOST)
        core.device_lost("a frame's submit");
    perf::add_wait_time(elapsed_ns(start), perf::Stall::submit);

    if (acquired) {
        start = std::chrono::steady_clock::now();
        present_state.queue_present(core.queue(), index);
        perf::add_wait_time(elapsed_ns(start), perf::Stall::present);
    }
    if (frame_end) frames_ring.end_frame();
    // Comes after the submit, since the copy is only recorded until then and the fence has to be
    // on its way to being signalled.
    if (captured)
        capture_state.write_capture(core.device(), Captures::copy_fence(core, done),
                                    present_state.surface_format());
}

// Called by present for each game frame, including those that fast-forward drops. present_ui does
// not call it, so interface-only presents do not raise the counts.
void Impl::count_frame() {
    present_state.count_present();
    frames_ring.count_frame();
}

// Ends a game frame in one of three ways: presented at once (returns true), submitted but not
// shown because fast-forward presented too recently (false), or handed to interpolation, whose
// in-between presents show it later (false). `due_ns` is used only in the last case.
bool Impl::present(std::uint32_t address, std::optional<std::int64_t> due_ns) {
    if (!available) return false;
    // A frame without any draws has no open command buffer yet, and the steps below record into
    // one.
    if (!frames_ring.in_frame()) begin_frame();
    draw_rec.flush_group(frames_ring.commands(), bufs);
    end_pass(frames_ring, draw_rec, bufs);
    finish_frame_diagnostics(draw_rec, cams, input_part.pad(), frames_ring.frame_number(), address);
    static const bool no_fb_textures = env_set("NO_FB_TEXTURES");
    if (!no_fb_textures) fbs.record_writeback(core, frames_ring, address);

    const Target* picture = nullptr;
    present_state.set_shown_address(0);
    // The requested address comes first, and the last target drawn to stands in when it is
    // unknown. The loop stops at the first target that exists, even if that one has no picture
    // yet.
    for (std::uint32_t candidate : {address, fbs.last_target_address()}) {
        auto found = fbs.targets().find(candidate);
        if (found == fbs.targets().end()) continue;
        // A target never drawn into has no picture yet (and no layout to copy from).
        if (found->second.layouts_initialized) picture = &found->second;
        present_state.set_shown_address(candidate);
        break;
    }
    // Replaces the picture after the search, so that the shown address still follows the game
    // while the held image stays on screen.
    if (present_state.frame_held()) picture = &present_state.held_frame();
    present_state.note_flip(address);

    const std::int64_t now = perf::detail::now_ns();
    run_frame_rate_cycle(present_state, interp_part, now);
    if (present_state.frame_rate() != settings::FrameRate::fps30) {
        const double wanted = present_state.wanted_rate();
        // Ignores small movements of the measured rates: 59.9 against 60 changes nothing, while 60
        // to 120 does.
        if (std::abs(wanted - present_state.governor().requested) > 0.5) {
            present_state.governor().set_requested(wanted);
            perf::set_frame_rate_info(present_state.governor().rate(),
                                      present_state.governor().requested);
        }
    }

    if (!interpolation_wanted(present_state) || !picture) {
        // Leaving interpolation drops its records, so that a later start does not blend with a
        // picture from before the break.
        if (present_state.interpolating() || interp_part.data().newer_record().complete)
            reset_interpolation(interp_part, present_state);
        if (present_state.fast_forward() &&
            present_state.too_soon_for_fast_present(now, fast_present_spacing_ns)) {
            // The dropped frame shows no interface either, so its draw data is cleared rather than
            // left for a later present.
            gui.set_draw_data(nullptr);
            submit_frame();
            count_frame();
            return false;
        }
        {
            perf::SplitScope timed(perf::Split::present);
            submit_and_present(frames_ring.commands(), frames_ring.fence(), picture, true, true);
        }
        // A held picture is a copy and not the target at the shown address, so that address is not
        // noted as presented.
        if (picture && !present_state.frame_held()) {
            present_state.note_presented(present_state.shown_address());
        }
        count_frame();
        if (present_state.frame_rate() != settings::FrameRate::fps30)
            report_interpolation(interp_part, present_state);
        follow_window();
        return true;
    }

    // The game frame goes to the in-between presents; the interface goes with them.
    present_state.keep_between_ui(gui.take_draw_data());
    // The frame's moment in microseconds: its due time if the caller gave one, otherwise now.
    // 16,666,667 ns becomes 16,666.
    const std::int64_t moment_us = (due_ns ? *due_ns : now) / 1000;
    const std::uint64_t frames_before = frames_ring.frame_number();
    // Must come before submit_frame, which ends this frame's command buffer and closes the ring's
    // frame.
    finish_interpolated_frame(interp_part, core, bufs, fbs, frames_ring, picture->color,
                              present_state.shown_address(), moment_us);
    submit_frame();
    present_state.note_presented(present_state.shown_address());
    // The check names the frame it looks at, so it runs before the frame is counted.
    static const bool check = env_set("CHECK_REPLAY");
    // With the switch set, one frame in 150 is checked: numbers 0, 150, 300 and so on.
    if (check && frames_before % 150 == 0)
        check_replay(interp_part, core, frames_ring, bufs, fbs, texcache);
    count_frame();
    // The clock gets the number of presents per frame before flip, so that this flip is already
    // counted with the current rate.
    present_state.clock().set_presents_per_frame(
        pacing::presents_per_frame(present_state.governor().rate()));
    present_state.clock().flip(moment_us, now / 1000);
    present_state.set_interpolating(interp_part.picture_taken());
    report_interpolation(interp_part, present_state);
    follow_window();
    present_state.reset_between_spent();
    // Polls straight away, so that a present already due does not wait for the next call of
    // present_due or present_until.
    poll_presents(perf::detail::now_ns() / 1000, false, false);
    return false;
}

// Refreshes the window between game frames. It flushes what the game has drawn so far and closes
// the ring's frame, so later drawing needs a new one. `with_game` shows the last shown target
// again under the interface; otherwise the window gets its empty colour.
void Impl::present_ui(bool with_game) {
    if (!available) return;
    if (!frames_ring.in_frame()) begin_frame();
    draw_rec.flush_group(frames_ring.commands(), bufs);
    end_pass(frames_ring, draw_rec, bufs);
    const Target* picture = nullptr;
    if (with_game) {
        // Looked up again by address, because the target may have gone since it was shown.
        auto found = fbs.targets().find(present_state.shown_address());
        if (found != fbs.targets().end() && found->second.layouts_initialized)
            picture = &found->second;
    }
    submit_and_present(frames_ring.commands(), frames_ring.fence(), picture, false, true);
    follow_window();
}

// Freezes the picture by copying the shown target into an image of its own, so the game can go on
// drawing into that target. Asking for the state already in force does nothing.
void hold_frame(Presenter& present_state, const FramebufferTargets& fbs, DeviceContext& core,
                const GpuResources& bufs, bool hold) {
    if (hold == present_state.frame_held()) return;
    if (!hold) {
        present_state.set_frame_held(false);
        // Frames already submitted may still read the held image, so the GPU must be idle before
        // it is destroyed.
        vkDeviceWaitIdle(core.device());
        fbs.destroy_target(core, bufs, present_state.held_target());
        present_state.held_target() = TargetImage{};
        return;
    }
    auto found = fbs.targets().find(present_state.shown_address());
    // Nothing has been shown yet, so there is nothing to copy and the state stays "not held".
    if (found == fbs.targets().end() || !found->second.layouts_initialized) return;
    std::string error;
    // Kept in colour-attachment layout like every target, so it needs that use too.
    if (!core.create_image(
            fbs.render_extent().width, fbs.render_extent().height, VK_FORMAT_R8G8B8A8_UNORM,
            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
            present_state.held_target().color, present_state.held_target().color_memory,
            present_state.held_target().color_view, VK_IMAGE_ASPECT_COLOR_BIT, error)) {
        std::cerr << "Renderer: cannot hold the frame (" << error << ")\n";
        // The creation may have failed halfway, so the parts already made are released and the
        // target is reset for another try.
        fbs.destroy_target(core, bufs, present_state.held_target());
        present_state.held_target() = TargetImage{};
        return;
    }
    const TargetImage& from = found->second;
    core.run_commands([&](VkCommandBuffer cmd) {
        record_held_copy(cmd, from, present_state.held_target(), fbs.render_extent());
    });
    present_state.held_target().layouts_initialized = true;
    // Set last, so that present does not pick the held image before the copy into it has been
    // made.
    present_state.set_frame_held(true);
}

// Worked out anew on each call, so present notices when the display's refresh rate or the game's
// own rate has changed.
double Presenter::wanted_rate() const {
    return present_rates::wanted_rate({frame_rate(), refresh_hz(),
                                       present_mode() == VK_PRESENT_MODE_FIFO_KHR,
                                       pacing::game_rate()});
}

void switch_frame_rate(Presenter& present_state, InterpolationPart& interp_part,
                       settings::FrameRate rate) {
    if (rate == present_state.frame_rate()) return;
    // Must precede wanted_rate below, which reads this setting.
    present_state.set_frame_rate(rate);
    if (rate != settings::FrameRate::fps30) {
        present_state.governor().set_requested(present_state.wanted_rate());
        reset_interpolation(interp_part, present_state);
        perf::set_frame_rate_info(present_state.governor().rate(),
                                  present_state.governor().requested);
    } else {
        // Back at the plain rate the governor follows the game's own rate. The zeros take the
        // place of the rate and request published in the other branch.
        present_state.governor().set_requested(pacing::game_rate());
        reset_interpolation(interp_part, present_state);
        perf::set_frame_rate_info(0, 0);
    }
}

// ---- the public object ----

bool VulkanRenderer::present(std::uint32_t address,
                             std::optional<std::chrono::steady_clock::time_point> due) {
    if (!impl_) return false;
    // Stays empty without a due time, and Impl::present then uses the current time.
    std::optional<std::int64_t> due_ns;
    if (due)
        due_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(due->time_since_epoch()).count();
    return impl_->present(address, due_ns);
}

void VulkanRenderer::present_ui(bool with_game) {
    if (impl_) impl_->present_ui(with_game);
}

void VulkanRenderer::hold_frame(bool hold) {
    if (impl_ && impl_->available)
        gpu::hold_frame(impl_->present_state, impl_->fbs, impl_->core, impl_->bufs, hold);
}

// Stops the in-between presents: present_due does nothing while the flag is false. The next
// interpolated game frame sets the flag again, from whether a picture was taken.
void VulkanRenderer::pause_interpolation() {
    if (!impl_ || !impl_->available) return;
    impl_->present_state.clock().reset();
    impl_->present_state.set_interpolating(false);
}

void VulkanRenderer::present_until(std::chrono::steady_clock::time_point deadline) {
    if (!impl_ || !impl_->available) return;
    impl_->present_until(
        std::chrono::duration_cast<std::chrono::microseconds>(deadline.time_since_epoch()).count());
}

void VulkanRenderer::present_due() {
    // Outside interpolation there are no in-between pictures to show, so frequent calls cost only
    // these tests.
    if (!impl_ || !impl_->available || !impl_->present_state.interpolating()) return;
    impl_->poll_presents(perf::detail::now_ns() / 1000, true, false);
}

// 0 means that there is no working renderer. At the plain setting the answer is the game's own
// rate, because the governor steers only the other settings.
double VulkanRenderer::frame_rate_now() const {
    if (!impl_ || !impl_->available) return 0;
    if (impl_->present_state.frame_rate() == settings::FrameRate::fps30) return pacing::game_rate();
    return impl_->present_state.governor().rate();
}

std::uint64_t VulkanRenderer::frames_presented() const {
    return impl_ ? impl_->present_state.frames_presented() : 0;
}

void VulkanRenderer::set_frame_rate(settings::FrameRate rate) {
    if (impl_ && impl_->available)
        switch_frame_rate(impl_->present_state, impl_->interp_part, rate);
}

void VulkanRenderer::set_frame_rate_auto(bool automatic) {
    if (!impl_ || !impl_->available) return;
    Impl& r = *impl_;
    r.present_state.governor().set_automatic(automatic);
    // Published again because the governor's rate may differ under the new mode. At the plain
    // setting it is left out, so that the zeros set by switch_frame_rate stay.
    if (r.present_state.frame_rate() != settings::FrameRate::fps30)
        perf::set_frame_rate_info(r.present_state.governor().rate(),
                                  r.present_state.governor().requested);
}

}  // namespace varnel::gpu
