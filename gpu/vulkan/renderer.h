#pragma once
// The one renderer of the process: the SDL window, the Vulkan device and swapchain and every GPU
// resource. The public object is thin: a draw observer and the private state `Impl`, which holds
// everything else. Main thread only, except the pipeline prewarm thread it runs itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/settings/settings.h"

struct SDL_Window;
struct ImDrawData;

namespace quorvex {
class GuestMemory;
}

namespace varnel::gpu {

struct DrawCall;

// The window title; the game profile's program name.
std::string default_window_title();

struct RendererConfig {
    std::string title = default_window_title();
};

// The console pad as the controller service reads it; sticks centred at 0x80.
struct PadState {
    std::uint32_t buttons = 0;
    std::uint8_t left_x = 0x80, left_y = 0x80, right_x = 0x80, right_y = 0x80;
};

// The game camera found in the last frame's draws (degrees; the yaw change wrapped to ±180).
struct CameraReading {
    bool valid = false;
    float yaw = 0, pitch = 0, yaw_change = 0;
    float eye[3] = {0, 0, 0};
    float view[16] = {};
};

class VulkanRenderer {
public:
    struct Impl;
    using DrawObserver = std::function<void(const DrawCall&, const quorvex::GuestMemory&)>;

    VulkanRenderer();
    ~VulkanRenderer();
    VulkanRenderer(const VulkanRenderer&) = delete;
    VulkanRenderer& operator=(const VulkanRenderer&) = delete;

    // False with the text of the first failing step.
    bool initialize(const RendererConfig& config, std::string& error);
    // Prepares Dear ImGui's Vulkan back end (an ImGui context must exist) and uploads its font.
    bool initialize_ui(std::string& error);
    void shutdown_ui();
    // Releases everything; the renderer may be initialised again afterwards.
    void shutdown();

    bool available() const;
    std::string device_name() const;
    float display_refresh() const;
    std::uint64_t draws_submitted() const;
    bool check_gpu_decode() const;
    CameraReading camera() const;
    SDL_Window* window() const;

    void set_draw_observer(DrawObserver observer, bool needs_decoded_vertices);

    // Opens a guest frame; nothing before initialisation or while one is open.
    void begin_frame();
    void begin_display_list();
    void begin_ui_frame();

    // The game frame last presented as a 24-bit BMP file.
    bool capture_frame(const std::string& path);
    // A capture of the whole window at the next present.
    void capture_window(const std::string& path);

    // Window state, from the interface's video settings.
    void set_fullscreen(bool on);
    // 1 to 4 (0 counts as 1); ignored in fullscreen.
    void set_window_scale(unsigned scale);
    // "fill" without the game profile's wide-view hook becomes "original"; resizes at once.
    void set_aspect(settings::Aspect aspect);
    static settings::Aspect usable_aspect(settings::Aspect aspect);
    static bool supports_fill();
    // Target width over height in fill mode, else 480 / 272.
    float game_aspect() const;
    void set_present_mode(settings::PresentMode mode);
    bool supports_present_mode(settings::PresentMode mode) const;
    void set_sharp_screen(bool on);
    void set_ui_draw_data(ImDrawData* data);

    // Framebuffer emulation: the rendered pixels of the target holding `address` reach guest
    // memory before a block transfer reads it; frames the CPU drew (32-bit, red in the low byte)
    // go into their target; the shown frame is stored one or two flips after it was drawn.
    void read_back_framebuffer(std::uint32_t address, quorvex::GuestMemory& memory);
    void upload_frame(std::uint32_t address, const std::uint32_t* pixels, std::uint32_t width,
                      std::uint32_t height, std::uint32_t stride);
    void write_back_frame(quorvex::GuestMemory& memory);
    // 0 is automatic; at most 8.
    void set_internal_scale(std::uint32_t scale);
    // The render target size; 480 x 272 before the renderer exists.
    std::pair<std::uint32_t, std::uint32_t> target_size() const;
    // Ignored while a frame is open.
    void set_sharp_textures(bool sharp);

    void set_perf_overlay(bool shown);
    void request_quit();
    bool quit_requested() const;

    // The private state, for the renderer's own translation units and their tests.
    Impl& impl() { return *impl_; }

private:
    bool nested_submit_ = false;
    DrawObserver observer_;
    bool observer_needs_vertices_ = true;
    std::unique_ptr<Impl> impl_;
};

// The screenshot records shared with the interface (any thread, under one mutex): the path of
// the window capture that the screenshot key asked for, and the file name of the newest
// screenshot written, which `take_saved_screenshot` hands out once.
void set_pending_screenshot(const std::string& path);
std::optional<std::string> take_saved_screenshot();

// Whether files can be made in `folder` (created with its parents first).
bool folder_writable(const std::string& folder);

}  // namespace varnel::gpu
