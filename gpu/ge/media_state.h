#pragma once
// What the display and GE services keep per run (parts of the run's kernel), the renderer
// attachment and the hooks through which the flip reaches the layers above (interface, menu,
// statistics, camera probe, audio pause). A hook left empty answers neutrally: nothing drawn, no
// menu, no quit.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gpu/ge/ge_state.h"
#include "gpu/ge/renderer_hooks.h"
#include "hle/kernel/run_parts.h"

namespace quorvex {
class Runtime;
}

namespace varnel {

class Kernel;

struct DisplayMode {
    std::int32_t mode = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct FrameBuffer {
    std::uint32_t top_address = 0;
    std::int32_t buffer_width = 0;
    std::int32_t pixel_format = 0;  // 0 565, 1 5551, 2 4444, 3 8888
};

// The display service's part: the mode and frame buffer the game set, and the flip's pacing.
struct DisplayState : RunPart {
    DisplayMode display_mode;
    FrameBuffer frame_buffer;  // the last accepted request; a latched address shows at a vblank
    bool frame_buffer_requested = false;
    std::uint32_t shown_top_address = 0;  // what the screen shows until the latch vblank
    std::optional<std::uint64_t> latched_at_vblank;
    bool flip_started = false;
    std::uint64_t flip_period = 0;
    std::optional<std::uint64_t> deadline_base;
    std::chrono::steady_clock::time_point previous_start;
    bool has_previous_start = false;
    std::optional<std::string> screenshot_dir;
    unsigned long long screenshot_every = 0;
};

struct GeList {
    std::uint32_t pc = 0;
    std::uint32_t stall = 0;  // 0: none
    std::int32_t callback_id = 0;
    bool done = false;
};

struct GeCallback {
    std::uint32_t signal_function = 0;
    std::uint32_t signal_argument = 0;
    std::uint32_t finish_function = 0;
    std::uint32_t finish_argument = 0;
};

// The GE service's part: the display lists, their callbacks and the engine that runs them.
struct GeListState : RunPart {
    std::map<std::int32_t, GeCallback> ge_callbacks;
    std::int32_t next_callback_id = 0;
    std::map<std::uint32_t, GeList> ge_lists;
    std::uint32_t next_list_id = 1;
    gpu::GeState ge;
};

// What the flip calls in the layers above the graphics engine.
struct MediaHostHooks {
    std::function<bool(gpu::RendererHooks&)> attach_ui;
    std::function<void()> draw_over_game;
    std::function<bool()> take_quit_request;
    std::function<bool()> menu_over_game;
    std::function<bool()> menu_requested;
    std::function<bool()> menu_pauses;
    std::function<void()> open_menu_over_game;
    std::function<bool()> run_menu;  // false: quit
    std::function<void(bool)> set_audio_paused;
    std::function<void(quorvex::Runtime&, std::uint32_t view_source)> camera_frame;
    std::function<void(std::uint64_t virtual_us, bool presented)> end_frame;
    std::function<void(std::chrono::steady_clock::duration)> add_render_time;
    std::function<void(std::chrono::steady_clock::duration)> add_pacing_time;
    std::function<void()> count_display_list;
    std::function<void()> restart_measurement;
};
// Filled in by the layers above as the program starts; the same for every run.
MediaHostHooks& media_host_hooks();

// The renderer, made on the first call only (also after a failure); none when headless. It
// serves every run of the process, as its window does.
gpu::RendererHooks* ensure_renderer();
// The stored renderer when it reports itself available, else none.
gpu::RendererHooks* active_renderer();
// The stored renderer whether available or not, else none.
gpu::RendererHooks* stored_renderer();
// Replaces the stored renderer (null: none), as a test does with a scripted one.
void set_renderer(std::unique_ptr<gpu::RendererHooks> renderer);
void initialize_renderer();
// Lets a stored renderer present in-between frames while the guest of the run of `k` waits.
void attach_renderer_to_run(Kernel& k);

// Prints one "[pacing]" line, within SKRQ_TRACE_PACING's limit; value < 0 prints none.
void trace_pacing(Kernel& k, std::string_view function, long long value);

}  // namespace varnel
