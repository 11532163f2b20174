#pragma once
// The one state record that the display, controller, GE and audio services share, the renderer
// attachment and the hooks through which the flip reaches the layers above (interface, menu,
// statistics, camera probe, audio pause). A hook left empty answers neutrally: nothing drawn, no
// menu, no quit.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "gpu/ge/ge_state.h"
#include "gpu/ge/renderer_hooks.h"

namespace quorvex {
class Runtime;
}

namespace varnel {

class HleRegistrar;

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

struct AudioChannel {
    bool reserved = false;
    std::uint32_t sample_count = 0;
    std::uint32_t format = 0;  // 0x10: mono
    std::uint64_t busy_until = 0;
    std::uint64_t ring_position = 0;
};

inline constexpr std::uint32_t kAudioChannels = 8;

struct MediaState {
    DisplayMode display_mode;
    FrameBuffer frame_buffer;
    std::int32_t sampling_cycle = 0;
    std::int32_t sampling_mode = 0;
    std::map<std::int32_t, GeCallback> ge_callbacks;
    std::int32_t next_callback_id = 0;
    std::map<std::uint32_t, GeList> ge_lists;
    std::uint32_t next_list_id = 1;
    std::array<AudioChannel, kAudioChannels> audio_channels{};
    std::int32_t output2_channel = -1;
    gpu::GeState ge;
    std::unique_ptr<gpu::RendererHooks> renderer;
};

// Created on first use and kept for the process.
MediaState& media_state();
// A new guest system starts with empty lists, callbacks and channels (the renderer stays).
void reset_media_state();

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
    std::function<void()> count_display_list;
    std::function<void()> restart_measurement;
};
MediaHostHooks& media_host_hooks();

// The renderer, made on the first call only (also after a failure); none when headless.
gpu::RendererHooks* ensure_renderer();
// The stored renderer when it reports itself available, else none.
gpu::RendererHooks* active_renderer();
void initialize_renderer();

// Prints one "[pacing]" line, within SKRQ_TRACE_PACING's limit; value < 0 prints none.
void trace_pacing(std::string_view function, long long value);

}  // namespace varnel
