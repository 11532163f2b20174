#pragma once
// Presentation: the swapchain and its images, the present mode, pacing and rate governor, the
// in-between presents' command buffers, and the held and shown pictures.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

class DeviceContext;
class FrameRing;
class FramebufferTargets;
class GpuResources;
class InterfacePass;
class InterpolationPart;
class WindowPart;

class Presenter {
public:
    using AcquireImage = std::function<VkResult(VkSemaphore, std::uint32_t&)>;
    using PresentingBetween = std::function<bool()>;
    using PresentPoll = std::function<bool(std::int64_t, bool, bool)>;

    // Start-up: the surface's format and present modes, then the in-between presents' command
    // buffers and fences and the acquire semaphores.
    void read_surface(const DeviceContext& core);
    void create_sync(const DeviceContext& core);
    // Shutdown (the device is idle), each the reverse of its start-up step: the in-between
    // presents' fences and the acquire semaphores (their command buffers go with the command
    // pool, their timestamps with the frame ring's); later the present semaphores and the
    // swapchain, whose views go first.
    void destroy_sync(VkDevice device);
    void destroy(VkDevice device);

    // ---- the swapchain ----
    // Makes the swapchain of `extent` for the surface's `caps` (the old one retired), with its
    // images, present semaphores and views; reports the first failing call through `error`.
    bool create_swapchain(const DeviceContext& core, const VkSurfaceCapabilitiesKHR& caps,
                          Extent extent, std::string& error);
    void destroy_views(VkDevice device);
    // The display's refresh rate for the window and the display line of the statistics.
    void update_display_info(SDL_Window* window);
    VkSwapchainKHR swapchain() const { return swapchain_; }
    VkFormat surface_format() const { return surface_format_; }
    Extent swapchain_extent() const { return swapchain_extent_; }
    VkImage swapchain_image(std::uint32_t index) const { return swapchain_images_[index]; }
    std::size_t swapchain_image_total() const { return swapchain_images_.size(); }
    const std::vector<VkImageView>& swapchain_views() const { return swapchain_views_; }
    std::uint32_t image_count() const { return image_count_; }
    VkPresentModeKHR present_mode() const { return present_mode_; }
    bool offers(VkPresentModeKHR mode) const {
        for (VkPresentModeKHR m : present_modes_)
            if (m == mode) return true;
        return false;
    }
    // The swapchain's images can be copied from (window captures).
    bool can_read_back() const { return (swapchain_usage_ & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0; }
    void set_present_setting(settings::PresentMode mode) { present_setting_ = mode; }
    // Tests without a device give the window a size.
    void assume_extent(Extent extent) { swapchain_extent_ = extent; }

    // The swapchain is remade before the next image is taken.
    void ask_recreate() { recreate_ = true; }
    bool recreate_wanted() const { return recreate_ || !swapchain_; }
    bool recreate_asked() const { return recreate_; }
    void recreated() { recreate_ = false; }
    // A suboptimal acquire or present: remade at the next check.
    void note_suboptimal() { out_of_date_ = true; }
    void check_swapchain() {
        if (!out_of_date_) return;
        out_of_date_ = false;
        if (swapchain_) recreate_ = true;
    }

    // Shows image `index` once its present semaphore signals: the present's result, with an
    // out-of-date or suboptimal swapchain noted for remaking.
    VkResult queue_present(VkQueue queue, std::uint32_t index);
    // The semaphore the present of image `index` waits on.
    const VkSemaphore* present_semaphore(std::uint32_t index) const {
        return &present_semaphores_[index];
    }
    VkSemaphore acquire_semaphore(std::uint32_t slot) const { return acquire_semaphores_[slot]; }
    // The slot of the acquire semaphores (and of the overlay's staging) that commands `cmd` use:
    // the frames' own 0 and 1, the in-between presents' 2 and 3.
    std::uint32_t command_index(const FrameRing& ring, VkCommandBuffer cmd) const;
    VkSemaphore acquire_semaphore(const FrameRing& ring, VkCommandBuffer cmd) const {
        return acquire_semaphore(command_index(ring, cmd));
    }
    // An in-between present's image, from the test's stand-in when one is set.
    VkResult acquire_between(VkDevice device, VkSemaphore semaphore, std::uint64_t timeout_ns,
                             std::uint32_t& index) const {
        return acquire_image_ ? acquire_image_(semaphore, index)
                              : vkAcquireNextImageKHR(device, swapchain_, timeout_ns, semaphore,
                                                      VK_NULL_HANDLE, &index);
    }
    void set_acquire_image(AcquireImage acquire) { acquire_image_ = std::move(acquire); }
    // An image acquired by an in-between present for the submission that follows.
    void preacquire(std::uint32_t index) {
        preacquired_ = true;
        preacquired_index_ = index;
    }
    bool preacquired() const { return preacquired_; }
    std::uint32_t take_preacquired() {
        preacquired_ = false;
        return preacquired_index_;
    }

    // ---- what is shown ----
    bool sharp_screen() const { return sharp_screen_; }
    void set_sharp_screen(bool on) { sharp_screen_ = on; }
    float refresh_hz() const { return refresh_hz_; }
    void set_refresh_hz(float hz) { refresh_hz_ = hz; }
    // The guest framebuffers of the last two flips.
    bool shows(std::uint32_t address) const {
        return address != 0 && (address == shown_addresses_[0] || address == shown_addresses_[1]);
    }
    void note_flip(std::uint32_t address) {
        if (address == shown_addresses_[0]) return;
        shown_addresses_[1] = shown_addresses_[0];
        shown_addresses_[0] = address;
    }
    // The target the open present shows (0 none).
    std::uint32_t shown_address() const { return shown_address_; }
    void set_shown_address(std::uint32_t address) { shown_address_ = address; }
    // The last game frame presented (for frame captures).
    bool frame_presented() const { return frame_presented_; }
    std::uint32_t presented_address() const { return presented_address_; }
    void note_presented(std::uint32_t address) {
        presented_address_ = address;
        frame_presented_ = true;
    }
    std::uint64_t frames_presented() const { return frames_presented_; }
    void count_present() { ++frames_presented_; }
    // Tests start the count where they need it.
    void set_frames_presented(std::uint64_t frames) { frames_presented_ = frames; }

    // The held picture, shown instead of the game's while held.
    bool frame_held() const { return frame_held_; }
    void set_frame_held(bool held) { frame_held_ = held; }
    const TargetImage& held_frame() const { return held_frame_; }
    TargetImage& held_target() { return held_frame_; }

    // Fast-forward: presents at most every `spacing_ns`; true when the present at `now_ns` is
    // too soon after the last one (which is then not moved).
    bool fast_forward() const { return fast_forward_; }
    void set_fast_forward(bool on) {
        fast_forward_ = on;
        last_fast_forward_ = 0;
    }
    bool too_soon_for_fast_present(std::int64_t now_ns, std::int64_t spacing_ns) {
        if (last_fast_forward_ != 0 && now_ns - std::int64_t(last_fast_forward_) < spacing_ns)
            return true;
        last_fast_forward_ = std::uint64_t(now_ns);
        return false;
    }

    // ---- rate and pacing ----
    settings::FrameRate frame_rate() const { return frame_rate_; }
    void set_frame_rate(settings::FrameRate rate) { frame_rate_ = rate; }
    // The present rate the frame rate setting asks for on this display (present.cpp).
    double wanted_rate() const;
    pacing::PresentClock& clock() { return present_clock_; }
    const pacing::PresentClock& clock() const { return present_clock_; }
    pacing::RateGovernor& governor() { return governor_; }
    const pacing::RateGovernor& governor() const { return governor_; }
    // A new run's pacing: the clock and governor afresh.
    void reset_pacing(settings::FrameRate rate, bool automatic) {
        present_clock_ = pacing::PresentClock();
        governor_ = pacing::RateGovernor();
        frame_rate_ = rate;
        governor_.set_automatic(automatic);
    }

    // ---- in-between presents ----
    bool interpolating() const { return interpolating_; }
    void set_interpolating(bool on) { interpolating_ = on; }
    // Presentation's pacing, polled by draw submission every 16th draw while in-between frames
    // are presented (now in steady-clock microseconds, count render time, unbudgeted). Empty
    // until presentation fills them in.
    void set_pacing_hooks(PresentingBetween presenting, PresentPoll poll) {
        presenting_between_ = std::move(presenting);
        present_poll_ = std::move(poll);
    }
    bool presenting_between() const { return presenting_between_ && presenting_between_(); }
    bool can_poll() const { return bool(present_poll_); }
    bool poll(std::int64_t now_us, bool count_render_time, bool unbudgeted) const {
        return present_poll_(now_us, count_render_time, unbudgeted);
    }
    // The slot the next in-between present takes; `take_between_slot` moves on to the other.
    std::uint32_t next_between_slot() const { return between_slot_; }
    std::uint32_t take_between_slot() {
        const std::uint32_t slot = between_slot_;
        between_slot_ ^= 1u;
        return slot;
    }
    VkCommandBuffer between_commands(std::uint32_t slot) const { return between_commands_[slot]; }
    VkFence between_fence(std::uint32_t slot) const { return between_fences_[slot]; }
    const std::array<VkFence, 2>& between_fences() const { return between_fences_; }
    VkQueryPool between_query_pool() const { return between_query_pool_; }
    // Made with the frame timers, which own its creation.
    VkQueryPool& between_query_pool_handle() { return between_query_pool_; }
    bool timestamps_written(std::uint32_t slot) const { return between_timestamps_[slot]; }
    void note_timestamps(std::uint32_t slot, bool written) { between_timestamps_[slot] = written; }
    // ns of budgeted in-between presents since the game frame.
    std::int64_t between_spent() const { return between_spent_; }
    void add_between_spent(std::int64_t ns) { between_spent_ += ns; }
    void reset_between_spent() { between_spent_ = 0; }
    // The interface drawn with the in-between presents.
    ImDrawData* between_ui() const { return between_ui_; }
    void keep_between_ui(ImDrawData* data) { between_ui_ = data; }

private:
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkFormat surface_format_ = VK_FORMAT_B8G8R8A8_UNORM;
    VkColorSpaceKHR color_space_ = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    Extent swapchain_extent_;
    Extent presented_extent_;
    std::vector<VkImage> swapchain_images_;
    std::vector<VkSemaphore> present_semaphores_;
    std::vector<VkImageView> swapchain_views_;
    std::array<VkSemaphore, 4> acquire_semaphores_{};
    VkPresentModeKHR present_mode_ = VK_PRESENT_MODE_FIFO_KHR;
    VkImageUsageFlags swapchain_usage_ = 0;
    std::vector<VkPresentModeKHR> present_modes_;
    std::uint32_t image_count_ = 2;
    bool recreate_ = false;
    bool out_of_date_ = false;
    settings::PresentMode present_setting_ = settings::PresentMode::vsync;
    bool sharp_screen_ = false;
    std::uint32_t shown_addresses_[2] = {0, 0};
    std::uint64_t frames_presented_ = 0;
    std::uint32_t presented_address_ = 0;
    bool frame_presented_ = false;
    TargetImage held_frame_;
    bool frame_held_ = false;
    bool fast_forward_ = false;
    std::uint64_t last_fast_forward_ = 0;
    settings::FrameRate frame_rate_ = settings::FrameRate::fps30;
    PresentingBetween presenting_between_;
    PresentPoll present_poll_;
    pacing::PresentClock present_clock_;
    pacing::RateGovernor governor_;
    std::array<VkCommandBuffer, 2> between_commands_{};
    std::array<VkFence, 2> between_fences_{};
    VkQueryPool between_query_pool_ = VK_NULL_HANDLE;
    std::array<bool, 2> between_timestamps_{};
    std::uint32_t between_slot_ = 0;
    std::int64_t between_spent_ = 0;
    ImDrawData* between_ui_ = nullptr;
    AcquireImage acquire_image_;
    float refresh_hz_ = 0;
    std::uint32_t shown_address_ = 0;
    bool interpolating_ = false;
    bool preacquired_ = false;
    std::uint32_t preacquired_index_ = 0;
};

// Holds a copy of the shown target's picture, shown instead of the game's until let go (then
// freed); nothing without a drawn shown target or when the copy cannot be made (present.cpp).
void hold_frame(Presenter& present_state, const FramebufferTargets& fbs, DeviceContext& core,
                const GpuResources& bufs, bool hold);
// A new frame rate setting: the governor asks for its present rate (the game's for 30 fps) and
// frame interpolation starts afresh (present.cpp).
void switch_frame_rate(Presenter& present_state, InterpolationPart& interp_part,
                       settings::FrameRate rate);
// SKRQ_FRAME_RATE_CYCLE: the frame rate the cycle has reached at `now_ns`, switched to and
// printed (present_diagnostics.cpp).
void run_frame_rate_cycle(Presenter& present_state, InterpolationPart& interp_part,
                          std::int64_t now_ns);

// The size a swapchain made now would have: the window surface's own size, its drawable size
// where the surface leaves that open, `render` while it has neither (resources.cpp).
Extent surface_extent(const DeviceContext& core, SDL_Window* window, Extent render);
// The swapchain for the window's drawable size (the render extent `render` while it has none),
// with the interface's framebuffers over it once the interface pass exists (resources.cpp).
bool create_swapchain(Presenter& present_state, InterfacePass& gui, const DeviceContext& core,
                      SDL_Window* window, Extent render, std::string& error);
// The swapchain made again for the window's drawable size, after the device is idle and the old
// views and interface framebuffers are gone, and the window's content area set over it; nothing
// while the window has no area, and a failure reported (resources.cpp).
void recreate_swapchain(Presenter& present_state, InterfacePass& gui, WindowPart& win,
                        const DeviceContext& core, Extent render);

}  // namespace varnel::gpu
