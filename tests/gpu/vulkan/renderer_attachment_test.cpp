// The hook record over the Vulkan renderer: every hook the services call is there (a missing one
// would make a service skip its step without a word), and a renderer that never started reports
// itself unavailable, so the services take the headless paths.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "gpu/vulkan/renderer.h"
#include "gpu/vulkan/renderer_attachment.h"

namespace varnel::gpu {
namespace {

TEST(RendererAttachment, EveryServiceHookIsFilledAndAnUnstartedRendererIsUnavailable) {
    const std::unique_ptr<RendererHooks> h =
        make_renderer_hooks(std::make_unique<VulkanRenderer>());
    const std::pair<const char*, bool> hooks[] = {
        {"available", bool(h->available)},
        {"submit", bool(h->submit)},
        {"begin_display_list", bool(h->begin_display_list)},
        {"gpu_decode", bool(h->gpu_decode)},
        {"check_gpu_decode", bool(h->check_gpu_decode)},
        {"read_back_framebuffer", bool(h->read_back_framebuffer)},
        {"upload_frame", bool(h->upload_frame)},
        {"set_overlay_framebuffer", bool(h->set_overlay_framebuffer)},
        {"write_back_frame", bool(h->write_back_frame)},
        {"set_fast_forward", bool(h->set_fast_forward)},
        {"present", bool(h->present)},
        {"sample_pad", bool(h->sample_pad)},
        {"pad", bool(h->pad)},
        {"game_aspect", bool(h->game_aspect)},
        {"frames_presented", bool(h->frames_presented)},
        {"draws_submitted", bool(h->draws_submitted)},
        {"capture_frame", bool(h->capture_frame)},
        {"pump_events", bool(h->pump_events)},
        {"take_touch_motion", bool(h->take_touch_motion)},
        {"take_mouse_motion", bool(h->take_mouse_motion)},
        {"present_until", bool(h->present_until)},
        {"present_due", bool(h->present_due)},
        {"pause_interpolation", bool(h->pause_interpolation)},
    };
    for (const auto& [name, set] : hooks) EXPECT_TRUE(set) << name;
    EXPECT_FALSE(h->available());
    EXPECT_EQ(h->frames_presented(), 0u);
    EXPECT_EQ(h->draws_submitted(), 0u);
}

}  // namespace
}  // namespace varnel::gpu
