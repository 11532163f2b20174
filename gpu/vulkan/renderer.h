#pragma once
// The one renderer of the process: the SDL window, the Vulkan device and swapchain and every GPU
// resource. The public object is thin: a draw observer and the private state `Impl`, which holds
// everything else. Main thread only, except the pipeline prewarm thread it runs itself.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input/pad_state.h"
#include "input/touch_controls.h"
#include "settings/settings.h"

struct SDL_Window;
struct ImDrawData;
struct _SDL_GameController;
union SDL_Event;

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

// Relative pointer motion in pixels (touch: in window heights) since the last take.
struct MouseMotion {
    float dx = 0, dy = 0;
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
    // Images drawn by the interface: the id goes into Dear ImGui's draw commands as their
    // texture. RGBA texels (0xAABBGGRR), width × height, rows from the top. Null before
    // initialize_ui or when the image cannot be made; images last until shutdown_ui.
    void* create_ui_image(std::uint32_t width, std::uint32_t height);
    void update_ui_image(void* image, const std::uint32_t* texels);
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
    // Records one guest draw into the current frame (the first draw opens the frame).
    void submit(const DrawCall& draw, const quorvex::GuestMemory& memory);
    // Whether the graphics engine may hand undecoded guest vertex bytes.
    bool gpu_decode() const;
    void begin_frame();
    void begin_display_list();
    void begin_ui_frame();
    // After the platform's new interface frame: the interface laid out for the swapchain, the
    // pixels the window really has. SDL takes the size it asked the window system for as the
    // window's, which a fullscreen switch without a window manager never gets.
    void fit_ui_display() const;

    // Presentation. `present` ends the guest frame showing the framebuffer at `address` (or the
    // one drawn last); true when it went to the window, false when skipped in fast-forward.
    bool present(std::uint32_t address,
                 std::optional<std::chrono::steady_clock::time_point> due = std::nullopt);
    // A picture of the interface over the shown game picture or over the clear colour.
    void present_ui(bool with_game);
    // Keeps showing a copy of the shown picture (true) until released (false).
    void hold_frame(bool hold);
    // Stops the in-between presents until the next game frame; the frame records stay.
    void pause_interpolation();
    // Puts out the in-between presents due before `deadline`, sleeping until each is due.
    void present_until(std::chrono::steady_clock::time_point deadline);
    // Puts out an in-between present when one is due now.
    void present_due();
    double frame_rate_now() const;
    std::uint64_t frames_presented() const;
    void set_frame_rate(settings::FrameRate rate);
    void set_frame_rate_auto(bool automatic);

    // The game frame last presented as a 24-bit BMP file.
    bool capture_frame(const std::string& path);
    // A capture of the whole window at the next present; the file is written in the background
    // once the copy is done, with its "[render]" line.
    void capture_window(const std::string& path);
    // Returns once every window capture taken so far is written (or has failed).
    void finish_captures();

    // Window state, from the interface's video settings.
    void set_fullscreen(bool on);
    // 1 to 4 (0 counts as 1), lowered to the largest that fits the display; ignored in
    // fullscreen.
    void set_window_scale(unsigned scale);
    // The largest window scale whose window fits the usable area of the window's display.
    unsigned largest_window_scale() const;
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

    // Window events and input devices. pump_events drains the event queue once a presented
    // frame and is false once a quit was asked for; sample_pad turns every input device into
    // the pad state that `pad` keeps.
    bool pump_events();
    void sample_pad();
    input::PadState pad() const;
    _SDL_GameController* gamepad() const;
    bool mouse_captured() const;
    MouseMotion take_mouse_motion();
    MouseMotion take_touch_motion();
    bool take_touch_menu();
    const input::touch::Controls& touch_controls();
    bool touch_controls_visible() const;
    // Game input off hands every device to the interface; back on, held buttons wait for release.
    void set_game_input(bool on);
    void set_scripted_input(bool on);
    void set_pointer_free(bool free);
    // Codes 1 to 511 (scancodes); others are ignored.
    void set_scripted_key(std::uint32_t code, bool down);
    // Sees every event before the hotkeys; true consumes it.
    void set_event_hook(std::function<bool(const SDL_Event&)> hook);
    void set_fast_forward(bool on);

    // Overlay projection: the shown framebuffer, the camera recording switch, and a world point
    // as a window point normalised to 0..1 with the camera the shown picture was drawn with.
    void set_overlay_framebuffer(std::uint32_t address);
    void set_overlay_projection_enabled(bool enabled);
    std::optional<std::pair<float, float>> project_overlay_world(
        const std::array<float, 3>& point, const float* view_override = nullptr) const;

    // Texture-pack switches, carried out at the start of the next frame.
    void set_texture_pack(bool on);
    void hold_texture_pack(bool hold);
    void reload_texture_pack();
    // The hold has taken effect: the pack is closed.
    bool texture_pack_held() const;
    std::string texture_pack_status() const;
    // The folder the pack would be opened from (UTF-8), whether it exists or not.
    std::string texture_pack_folder() const;
    bool texture_pack_installed() const;
    static std::filesystem::path textures_root();
    // The one process-wide source of font-pack folders; a later call replaces the earlier one.
    static void set_font_pack_source(std::function<std::vector<std::filesystem::path>()> source);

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
// After a capture of `path` was written: when it is the pending screenshot, its file name
// becomes the saved one (replacing a name not yet taken).
void note_saved_screenshot(const std::string& path);

// Whether files can be made in `folder` (created with its parents first).
bool folder_writable(const std::string& folder);

// Interface textures registered by the game layer (main thread, process-wide): the texels
// (0xAABBGGRR, rows from the top) are handed over once; the interface pass of the renderer
// uploads them and gives each a non-zero id. A retired texture is freed once no frame in flight
// may still draw it, and then reads as destroyed. Handle 0 is never given.
enum class UiTextureStatus { pending, ready, retired, destroyed };
std::uint64_t register_ui_texture(std::uint32_t width, std::uint32_t height,
                                  std::vector<std::uint32_t> texels);
// Null until the renderer has made the texture, and again once it is retired.
void* ui_texture_id(std::uint64_t handle);
// New texels of the same size, uploaded by the next interface pass.
void update_ui_texture(std::uint64_t handle, std::vector<std::uint32_t> texels);
void retire_ui_texture(std::uint64_t handle);
// Unknown handles read as destroyed.
UiTextureStatus ui_texture_status(std::uint64_t handle);

}  // namespace varnel::gpu
