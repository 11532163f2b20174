#pragma once
// Frame statistics: where the time of each game frame goes, summarised once a second. The
// renderer, the GE and the guest kernel report into it through small counting functions that may
// run per draw; the display flip closes each game frame with `end_frame`. Process-wide, created on
// first use; main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varnel::perf {

enum class Stall : std::uint8_t {
    fence,
    acquire,
    submit,
    present,
    upload,
    evict,
    readback,
    idle,
    pacing,
    copy,
    store,
    pipeline,
    decode
};
inline constexpr std::size_t stall_count = 13;

// Render-time counters in split ticks (SKRQ_TRACE_RENDER).
enum class Split : std::uint8_t {
    lists,
    decode,
    draw,
    texture,
    record,
    summary,
    interp,
    replay,
    present,
    writeback
};
inline constexpr std::size_t split_count = 10;

// Newer paths that SKRQ_PERF_ALTERNATE may switch off every other second.
enum class NewPath : std::uint8_t {
    direct,
    lookup,
    reuse,
    merge,
    store,
    decode,
    alpha,
    uploads,
    clearload,
    gpudecode,
    texturedecode
};

struct Options {
    bool log = false;
    bool overlay = false;
};

struct Summary {
    bool valid = false;
    std::uint64_t measured_seconds = 0;
    double fps = 0;
    double game_fps = 0;
    double speed = 0;
    double lists_per_second = 0;
    double draws_per_frame = 0;
    double recorded_draws_per_frame = 0;
    double passes_per_frame = 0;
    double cleared_passes_per_frame = 0;
    double copies_per_frame = 0;
    double frame_avg_ms = 0;
    double frame_max_ms = 0;
    double guest_ms = 0;
    double render_ms = 0;
    double wait_ms = 0;
    double pacing_ms = 0;
    double overlay_ms = 0;
    double interpolation_rate = 0;
    double requested_rate = 0;
    bool gpu_valid = false;
    double gpu_avg_ms = 0;
    double gpu_max_ms = 0;
    std::string display;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float refresh_hz = 0;
    double vertex_mib = 0;
    double index_mib = 0;
};

inline constexpr std::size_t history_size = 192;
inline constexpr int overlay_width = 196;
inline constexpr int overlay_height = 72;

void add_render_time(std::uint64_t ns);
void add_wait_time(std::uint64_t ns, Stall stall);
void note_stall(Stall stall, std::uint64_t ns);
void add_pacing_time(std::uint64_t ns);
void add_overlay_time(std::uint64_t ns);
void add_gpu_time(double ms);
void count_display_list();
void count_draw();
void count_render_pass();
void count_cleared_pass();
void count_target_copy();
void count_recorded_draws(std::uint32_t n);
// A present between guest frames.
void count_present();
void note_frame_space(std::uint64_t vertex_bytes, std::uint64_t index_bytes);
void set_display_info(std::string_view present_mode, std::uint32_t width, std::uint32_t height,
                      float refresh_hz);
// (0, 0) while interpolation is off.
void set_frame_rate_info(double rate, double requested);
void set_gpu_time_unavailable();

void add_split(Split split, std::uint64_t ticks);
bool split_enabled();
std::uint64_t split_ticks();

// Adds the time of its scope to a split, only while splits are enabled.
class SplitScope {
public:
    explicit SplitScope(Split split) : split_(split), enabled_(split_enabled()) {
        if (enabled_) start_ = split_ticks();
    }
    ~SplitScope() {
        if (enabled_) add_split(split_, split_ticks() - start_);
    }
    SplitScope(const SplitScope&) = delete;
    SplitScope& operator=(const SplitScope&) = delete;

private:
    Split split_;
    bool enabled_;
    std::uint64_t start_ = 0;
};

// True when SKRQ_PERF_ALTERNATE lists the path and this second runs the older way.
bool alternate_off(NewPath path);

// Closes one guest frame at virtual time `virtual_us`; `presented` when the frame was shown.
void end_frame(std::uint64_t virtual_us, bool presented);
// Starts a fresh second after a pause; the summary, history, display info and frame count stay.
void restart_measurement();

const Summary& last_second();
const std::array<float, history_size>& frame_history();
std::size_t history_cursor();
Options options();
const char* stall_name(Stall stall);

// Draws the overlay into overlay_width × overlay_height RGBA pixels (red in the lowest byte).
void draw_overlay(std::uint32_t* pixels);
int overlay_scale(int height_px);

// The steady clock in nanoseconds that every measurement reads; tests install their own.
// An empty function restores the real clock.
void set_clock(std::function<std::int64_t()> now_ns);
// Forgets every measurement, as at the start of the process (the switches stay as read).
void reset_state();

}  // namespace varnel::perf
