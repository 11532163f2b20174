#pragma once
// Presentation: the swapchain and its images, the present mode, pacing and rate governor, the
// in-between presents' command buffers, and the held and shown pictures.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct DeviceContext;

struct Presenter {
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat surface_format = VK_FORMAT_B8G8R8A8_UNORM;
    VkColorSpaceKHR color_space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    Extent swapchain_extent;
    Extent presented_extent;
    std::vector<VkImage> swapchain_images;
    std::vector<VkSemaphore> present_semaphores;
    std::vector<VkImageView> swapchain_views;
    std::array<VkSemaphore, 4> acquire_semaphores{};
    VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
    VkImageUsageFlags swapchain_usage = 0;
    std::vector<VkPresentModeKHR> present_modes;
    std::uint32_t image_count = 2;
    bool recreate_swapchain_flag = false;
    bool swapchain_out_of_date = false;
    settings::PresentMode present_setting = settings::PresentMode::vsync;
    bool sharp_screen = false;
    std::uint32_t shown_addresses[2] = {0, 0};
    std::uint64_t frames_presented = 0;
    std::uint32_t presented_address = 0;
    bool frame_presented = false;
    TargetImage held_frame;
    bool frame_held = false;
    bool fast_forward = false;
    std::uint64_t last_fast_forward = 0;
    settings::FrameRate frame_rate = settings::FrameRate::fps30;
    // Presentation's pacing, polled by draw submission every 16th draw while in-between frames
    // are presented (now in steady-clock microseconds, count render time, unbudgeted). Empty
    // until presentation fills them in.
    std::function<bool()> presenting_between;
    std::function<bool(std::int64_t, bool, bool)> present_poll;
    bool between_paused = false;
    pacing::PresentClock present_clock;
    pacing::RateGovernor governor;
    std::array<VkCommandBuffer, 2> between_commands{};
    std::array<VkFence, 2> between_fences{};
    VkQueryPool between_query_pool = VK_NULL_HANDLE;
    std::array<bool, 2> between_timestamps{};
    std::uint32_t between_slot = 0;
    std::int64_t between_spent = 0;  // ns of budgeted in-between presents since the game frame
    ImDrawData* between_ui = nullptr;
    // Stands in for the swapchain acquire of in-between presents when set (tests).
    std::function<VkResult(VkSemaphore, std::uint32_t&)> acquire_image;
    float refresh_hz = 0;
    // Presentation (present.cpp, present_diagnostics.cpp).
    std::uint32_t shown_address = 0;
    bool interpolating = false;
    bool preacquired = false;
    std::uint32_t preacquired_index = 0;

    // Start-up: the surface's format and present modes, then the in-between presents' command
    // buffers and fences and the acquire semaphores.
    void read_surface(const DeviceContext& core);
    void create_sync(const DeviceContext& core);
};

}  // namespace varnel::gpu
