// The counting functions, the clock seam, the switches read once and the closing of each guest
// frame and each measured second.

#include "gpu/vulkan/perf.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "gpu/vulkan/perf_state.h"
#include "profile/env.h"
#include "settings/settings.h"

namespace varnel::perf {
namespace detail {

// Collects timings and counts in two stages: most counting functions add to the open frame, and
// end_frame folds that frame into the open second. Once a second has lasted 1000 ms of real time,
// it is summarised, optionally printed and replaced by an empty one. Presents, passes, copies and
// buffer peaks go straight into the second. These accumulators are plain globals without locking,
// while the longer-lived data sits in a State made on first use, whose constructor also stamps the
// start of the second.
FrameAccumulators frame;
SecondAccumulators second;
std::array<std::uint64_t, split_count> splits{};

namespace {

// A function-local static is constructed on first use, so now_ns works even when called while
// other globals are still being initialised.
std::function<std::int64_t()>& clock_override() {
    static std::function<std::int64_t()> f;
    return f;
}

// The order must match NewPath: the position here becomes the bit that alternate_off looks up by
// enum value.
constexpr const char* path_keywords[] = {"direct",    "lookup",    "reuse",        "merge",
                                         "store",     "decode",    "alpha",        "uploads",
                                         "clearload", "gpudecode", "texturedecode"};
constexpr double default_slow_frame_ms = 40;

std::uint32_t parse_alternate() {
    const auto value = env("PERF_ALTERNATE");
    if (!value) return 0;
    // Commas on both ends let a whole keyword be matched, so "gpudecode" does not also switch on
    // "decode". "lookup,decode" sets bits 1 and 5, giving 34. Spaces are not trimmed, so a keyword
    // after ", " is not found.
    const std::string list = "," + *value + ",";
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < std::size(path_keywords); ++k)
        if (list.find(std::string(",") + path_keywords[k] + ",") != std::string::npos)
            bits |= 1u << k;
    return bits;
}

double parse_slow_frame_ms() {
    const auto value = env("TRACE_STALLS_MS");
    if (!value || value->empty()) return default_slow_frame_ms;
    char* end = nullptr;
    const double ms = std::strtod(value->c_str(), &end);
    // Text without a leading number, zero, negative values and NaN fall back to the default;
    // trailing text is ignored, so "25ms" gives 25.
    return end != value->c_str() && ms > 0 ? ms : default_slow_frame_ms;
}

double ms_between(std::int64_t from_ns, std::int64_t to_ns) {
    return static_cast<double>(to_ns - from_ns) / 1e6;
}

void add_stalls(StallTable& into, const StallTable& from) {
    for (std::size_t k = 0; k < stall_count; ++k) {
        into[k].count += from[k].count;
        into[k].total_ns += from[k].total_ns;
        into[k].max_ns = std::max(into[k].max_ns, from[k].max_ns);
    }
}

void record_stall(StallTable& table, Stall stall, std::uint64_t ns) {
    StallEntry& e = table[static_cast<std::size_t>(stall)];
    e.count += 1;
    e.total_ns += ns;
    e.max_ns = std::max(e.max_ns, ns);
}

void account_present(State& s) {
    const std::int64_t now = now_ns();
    const double interval = ms_between(s.last_present_ns, now);
    s.last_present_ns = now;
    // The history is a ring: the cursor names the next slot to write, which is also the oldest
    // entry once the ring has filled.
    s.history[s.cursor] = static_cast<float>(interval);
    s.cursor = (s.cursor + 1) % history_size;
    second.presents += 1;
    second.interval_sum_ms += interval;
    second.interval_max_ms = std::max(second.interval_max_ms, interval);
}

// Needs at least one frame and a non-zero real_ms, as both are divisors; end_frame guarantees this
// by counting the frame first and waiting for 1000 ms. Virtual time must not run backwards, since
// the difference is unsigned.
Summary summarise(const State& s, std::uint64_t virtual_us, double real_ms) {
    const SecondAccumulators& a = second;
    // Starts from the previous summary so that measured_seconds goes on counting; readers use it
    // to tell a new second from one already seen.
    Summary out = s.summary;
    const double v = static_cast<double>(virtual_us - a.first_virtual_us) / 1000;
    const double f = static_cast<double>(a.frames);
    out.valid = true;
    out.measured_seconds += 1;
    out.fps = static_cast<double>(a.presents) * 1000 / real_ms;
    out.game_fps = v > 0 ? f * 1000 / v : 0;
    // Virtual time over real time: 500 ms of game time in 1000 ms is a speed of 0.5.
    out.speed = v / real_ms;
    out.lists_per_second = static_cast<double>(a.lists) * 1000 / real_ms;
    out.draws_per_frame = static_cast<double>(a.draws) / f;
    out.recorded_draws_per_frame = static_cast<double>(a.recorded_draws) / f;
    out.passes_per_frame = static_cast<double>(a.passes) / f;
    out.cleared_passes_per_frame = static_cast<double>(a.cleared_passes) / f;
    out.copies_per_frame = static_cast<double>(a.copies) / f;
    out.frame_avg_ms = a.presents ? a.interval_sum_ms / static_cast<double>(a.presents) : 0;
    out.frame_max_ms = a.interval_max_ms;
    const double wait_only = static_cast<double>(a.wait_ns) / 1e6 / f;
    out.pacing_ms = static_cast<double>(a.pacing_ns) / 1e6 / f;
    out.wait_ms = wait_only + out.pacing_ms;
    // Waits are recorded inside render time and are taken out here, while pacing is kept apart and
    // joins only wait_ms. For a 16.7 ms frame with 6 ms of render including 2 ms of waits, and 5
    // ms of pacing, this gives render 4, wait 7 and guest 5.7. The clamps keep overlapping
    // measurements from going negative.
    out.render_ms = std::max(static_cast<double>(a.render_ns) / 1e6 / f - wait_only, 0.0);
    out.guest_ms = std::max(a.duration_ms / f - out.render_ms - out.wait_ms, 0.0);
    out.overlay_ms = static_cast<double>(a.overlay_ns) / 1e6 / f;
    out.gpu_valid = !s.gpu_unavailable && a.gpu_count > 0;
    out.gpu_avg_ms = a.gpu_count ? a.gpu_sum_ms / static_cast<double>(a.gpu_count) : 0;
    out.gpu_max_ms = a.gpu_max_ms;
    out.display = s.display;
    out.width = s.width;
    out.height = s.height;
    out.refresh_hz = s.refresh_hz;
    out.interpolation_rate = s.rate;
    out.requested_rate = s.requested;
    // The largest amount noted in the second, not a sum.
    out.vertex_mib = static_cast<double>(a.vertex_bytes) / (1 << 20);
    out.index_mib = static_cast<double>(a.index_bytes) / (1 << 20);
    return out;
}

}  // namespace

State::State() {
    const std::int64_t now = now_ns();
    last_present_ns = last_frame_end_ns = now;
    second.start_ns = now;
}

State& state() {
    static State s;
    return s;
}

std::int64_t now_ns() {
    if (const auto& f = clock_override()) return f();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint32_t alternate_paths() {
    static const std::uint32_t bits = parse_alternate();
    return bits;
}

bool trace_stalls() {
    static const bool on = env_set("TRACE_STALLS");
    return on;
}

double slow_frame_ms() {
    static const double ms = parse_slow_frame_ms();
    return ms;
}

}  // namespace detail

using namespace detail;

void add_render_time(std::uint64_t ns) { frame.render_ns += ns; }

// Counts towards the frame's wait time as well as the stall table; note_stall fills only the
// table, for time that must not be deducted from rendering.
void add_wait_time(std::uint64_t ns, Stall stall) {
    frame.wait_ns += ns;
    record_stall(frame.stalls, stall, ns);
}

void note_stall(Stall stall, std::uint64_t ns) { record_stall(frame.stalls, stall, ns); }

// Kept out of wait_ns, because summarise subtracts wait_ns from render time and reports pacing on
// its own.
void add_pacing_time(std::uint64_t ns) {
    frame.pacing_ns += ns;
    record_stall(frame.stalls, Stall::pacing, ns);
}

void add_overlay_time(std::uint64_t ns) { frame.overlay_ns += ns; }

void add_gpu_time(double ms) {
    frame.gpu_ms += ms;
    frame.gpu_count += 1;
}

void count_display_list() { frame.lists += 1; }
void count_draw() { frame.draws += 1; }
void count_render_pass() { second.passes += 1; }
void count_cleared_pass() { second.cleared_passes += 1; }
void count_target_copy() { second.copies += 1; }
void count_recorded_draws(std::uint32_t n) { frame.recorded_draws += n; }
void count_present() { account_present(state()); }

void note_frame_space(std::uint64_t vertex_bytes, std::uint64_t index_bytes) {
    second.vertex_bytes = std::max(second.vertex_bytes, vertex_bytes);
    second.index_bytes = std::max(second.index_bytes, index_bytes);
}

void set_display_info(std::string_view present_mode, std::uint32_t width, std::uint32_t height,
                      float refresh_hz) {
    State& s = state();
    s.display.assign(present_mode);
    s.width = width;
    s.height = height;
    s.refresh_hz = refresh_hz;
}

void set_frame_rate_info(double rate, double requested) {
    state().rate = rate;
    state().requested = requested;
}

void set_gpu_time_unavailable() { state().gpu_unavailable = true; }

void add_split(Split split, std::uint64_t ticks) {
    splits[static_cast<std::size_t>(split)] += ticks;
}

bool split_enabled() {
    static const bool on = env_set("TRACE_RENDER");
    return on;
}

std::uint64_t split_ticks() { return static_cast<std::uint64_t>(now_ns()); }

// The shift binds tighter than the mask, so this tests the path's own bit: with 34, decode (5)
// gives 34 >> 5 = 1. The path is off only during the seconds that end_frame has marked.
bool alternate_off(NewPath path) {
    return (alternate_paths() >> static_cast<unsigned>(path) & 1u) && state().off_second;
}

void end_frame(std::uint64_t virtual_us, bool presented) {
    State& s = state();
    // Comes before the frame is folded in, so that this present still belongs to the second that
    // may close below.
    if (presented) account_present(s);
    const std::int64_t now = now_ns();
    const double d = ms_between(s.last_frame_end_ns, now);
    s.last_frame_end_ns = now;

    if (!second.has_first_virtual) {
        second.has_first_virtual = true;
        second.first_virtual_us = virtual_us;
    }
    second.frames += 1;
    second.duration_ms += d;
    second.render_ns += frame.render_ns;
    second.wait_ns += frame.wait_ns;
    second.pacing_ns += frame.pacing_ns;
    second.overlay_ns += frame.overlay_ns;
    second.lists += frame.lists;
    second.draws += frame.draws;
    second.recorded_draws += frame.recorded_draws;
    add_stalls(second.stalls, frame.stalls);
    // GPU times reported within one frame form a single sample: 2 ms and 3 ms count as one frame
    // of 5 ms.
    if (frame.gpu_count > 0) {
        second.gpu_sum_ms += frame.gpu_ms;
        second.gpu_max_ms = std::max(second.gpu_max_ms, frame.gpu_ms);
        second.gpu_count += 1;
    }
    s.frames_since_start += 1;

    // Has to run before the frame is cleared, as it prints that frame's own figures.
    if (trace_stalls() && d > slow_frame_ms()) print_slow_frame(d, frame);
    frame = {};

    const double real_ms = ms_between(second.start_ns, now);
    // A second closes at the first frame end at or past 1000 ms, so it usually runs slightly
    // longer; rates are divided by the real length.
    if (real_ms < 1000) return;

    s.summary = summarise(s, virtual_us, real_ms);
    if (options().log) print_summary(s.summary);
    if (split_enabled()) print_render_split(second.frames);
    if (trace_stalls()) print_stalls(second.frames, second.stalls);

    // Flipped only between seconds, so that each measured second runs one way throughout and
    // neighbouring ones can be compared.
    if (alternate_paths() != 0) s.off_second = !s.off_second;
    second = {};
    // Uses the frame's end time and virtual time as the new start, so no time is lost between
    // seconds, printing included.
    second.start_ns = now;
    second.has_first_virtual = true;
    second.first_virtual_us = virtual_us;
}

void restart_measurement() {
    State& s = state();
    const std::int64_t now = now_ns();
    s.last_frame_end_ns = s.last_present_ns = now;
    frame = {};
    // Clearing also drops the virtual start, so the next end_frame takes a new one and the pause
    // does not count as game time.
    second = {};
    second.start_ns = now;
}

// Refers to the live summary, which is overwritten when the next second closes; copy it to keep
// the values.
const Summary& last_second() { return state().summary; }
const std::array<float, history_size>& frame_history() { return state().history; }
std::size_t history_cursor() { return state().cursor; }

// Read from the settings on each call, unlike the environment switches, so a change takes effect
// at once. The pairs are log, then overlay.
Options options() {
    using settings::PerfDisplay;
    switch (settings::current().performance) {
    case PerfDisplay::overlay: return {false, true};
    case PerfDisplay::overlay_log: return {true, true};
    case PerfDisplay::log: return {true, false};
    default: return {};
    }
}

const char* stall_name(Stall stall) {
    // The order must match Stall, whose value is the index; a value past the end gives "?".
    static constexpr const char* names[] = {"fence", "acquire",  "submit", "present", "upload",
                                            "evict", "readback", "idle",   "pacing",  "copy",
                                            "store", "pipeline", "decode"};
    const auto k = static_cast<std::size_t>(stall);
    return k < std::size(names) ? names[k] : "?";
}

// Timestamps already stored come from the previous clock, so call reset_state or
// restart_measurement after a switch to avoid intervals that mix the two.
void set_clock(std::function<std::int64_t()> now) { clock_override() = std::move(now); }

void reset_state() {
    frame = {};
    second = {};
    splits = {};
    // Must follow the clearing of `second`, because the State constructor writes the new start
    // time into it.
    state() = State();
    reset_render_split();
}

}  // namespace varnel::perf
