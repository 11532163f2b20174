// The statistics' report lines on standard output: the once-a-second summary, slow frames,
// stalls and the render split.

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "gpu/vulkan/perf_state.h"

namespace varnel::perf::detail {
namespace {

constexpr std::size_t line_limit = 512;  // the summary keeps at most 511 characters

// Appends while the text is shorter than the limit; the buffer cuts whatever does not fit.
void append(char (&buf)[line_limit], std::size_t& len, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// `vsnprintf` returns the length it wanted, not what it stored, so `len` is clamped to the
// terminator's position: at `len` 500 a 40-character piece leaves 511, and later calls return at
// once. A negative result leaves `len` as it was.
void append(char (&buf)[line_limit], std::size_t& len, const char* format, ...) {
    if (len >= line_limit - 1) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf + len, line_limit - len, format, args);
    va_end(args);
    if (n > 0) len = std::min(len + static_cast<std::size_t>(n), line_limit - 1);
}

// Converts the ticks in `splits` to milliseconds by comparing the tick counter with the nanosecond
// clock over the same stretch of time.
struct SplitClock {
    bool started = false;
    std::uint64_t first_ticks = 0;
    std::int64_t first_ns = 0;
    double ticks_per_ms = 0;  // measured once, at the first call after the start
};

SplitClock& split_clock() {
    static SplitClock c;
    return c;
}

double to_ms(std::uint64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

std::string stall_list(const StallTable& table, bool long_form, std::uint64_t frames) {
    std::string out;
    char piece[96];
    for (std::size_t k = 0; k < stall_count; ++k) {
        const StallEntry& e = table[k];
        if (e.count == 0) continue;
        const char* name = stall_name(static_cast<Stall>(k));
        if (long_form)
            std::snprintf(piece, sizeof piece, " %s %.2f max %.2f x%u", name,
                          to_ms(e.total_ns) / static_cast<double>(frames), to_ms(e.max_ns),
                          e.count);
        else
            std::snprintf(piece, sizeof piece, " %s %.2f x%u", name, to_ms(e.total_ns), e.count);
        out += piece;
    }
    return out.empty() ? " none" : out;
}

// Builds the line in one buffer and prints it with one call. The optional parts come last, so an
// overlong line loses those first.
void print_summary(const Summary& s) {
    char buf[line_limit];
    std::size_t len = 0;
    // Keeps `buf` a valid string even if the first format fails.
    buf[0] = '\0';
    append(buf, len,
           "[perf] fps %.1f game %.1f speed %.0f%% | frame avg %.1f max %.1f ms | guest %.1f "
           "render %.1f wait %.1f ms | lists %.0f/s draws %.0f/%.0f | %s %ux%u",
           s.fps, s.game_fps, s.speed * 100, s.frame_avg_ms, s.frame_max_ms, s.guest_ms,
           s.render_ms, s.wait_ms, s.lists_per_second, s.draws_per_frame,
           s.recorded_draws_per_frame, s.display.c_str(), s.width, s.height);
    if (s.refresh_hz > 0) append(buf, len, " %.0fHz", static_cast<double>(s.refresh_hz));
    if (s.gpu_valid)
        append(buf, len, " | gpu %.1f max %.1f ms", s.gpu_avg_ms, s.gpu_max_ms);
    else
        append(buf, len, " | gpu n/a");
    if (s.interpolation_rate > 0) {
        // The margin of 0.5 hides rounding noise: 60 requested against 59.7 prints one number, 120
        // against 60 prints "60 of 120".
        if (s.requested_rate > s.interpolation_rate + 0.5)
            append(buf, len, " | interpolation %.0f of %.0f", s.interpolation_rate,
                   s.requested_rate);
        else
            append(buf, len, " | interpolation %.0f", s.interpolation_rate);
    }
    if (s.vertex_mib > 0)
        append(buf, len, " | space vertex %.1f index %.1f MiB", s.vertex_mib, s.index_mib);
    if (s.passes_per_frame > 0)
        append(buf, len, " | passes %.1f (%.1f cleared) copies %.1f", s.passes_per_frame,
               s.cleared_passes_per_frame, s.copies_per_frame);
    if (s.overlay_ms > 0) append(buf, len, " | overlay %.2f ms", s.overlay_ms);
    if (alternate_paths() != 0) append(buf, len, " | alt %s", state().off_second ? "off" : "on");
    std::printf("%s\n", buf);
}

// Splits one frame's time into three shares. `wait_ns` is taken out of `render_ns`, while
// `pacing_ns` only adds to the wait; guest time is the remainder. A 40 ms frame with render 12,
// wait 4 and pacing 10 prints guest 18, render 8, wait 14. The clamps keep differing measurements
// from printing negative shares.
void print_slow_frame(double frame_ms, const FrameAccumulators& f) {
    const double wait = to_ms(f.wait_ns) + to_ms(f.pacing_ns);
    const double render = std::max(to_ms(f.render_ns) - to_ms(f.wait_ns), 0.0);
    const double guest = std::max(frame_ms - render - wait, 0.0);
    std::printf("[slow-frame] %llu %.1f ms | guest %.1f render %.1f wait %.1f ms | gpu(prev) ",
                static_cast<unsigned long long>(state().frames_since_start), frame_ms, guest,
                render, wait);
    if (f.gpu_count > 0)
        std::printf("%.1f ms", f.gpu_ms);
    else
        std::printf("n/a");
    std::printf(" |%s\n", stall_list(f.stalls, false, 1).c_str());
}

void print_stalls(std::uint64_t frames, const StallTable& table) {
    std::printf("[stalls] ms per frame over %llu frames:%s\n",
                static_cast<unsigned long long>(frames), stall_list(table, true, frames).c_str());
}

// Works over successive calls: the first only starts the clock and clears `splits`, a later one
// measures the tick rate, and from then on each call with frames prints averages and clears the
// counts.
void print_render_split(std::uint64_t frames) {
    SplitClock& c = split_clock();
    if (!c.started) {
        c.started = true;
        c.first_ticks = split_ticks();
        c.first_ns = now_ns();
        splits = {};
        return;
    }
    // The rate is measured once, over the whole time since the first call: 24,000,000 ticks in
    // 1000 ms give 24,000 per ms. With no time elapsed it stays 0 and the next call tries again.
    if (c.ticks_per_ms <= 0) {
        const double ms = static_cast<double>(now_ns() - c.first_ns) / 1e6;
        if (ms > 0) c.ticks_per_ms = static_cast<double>(split_ticks() - c.first_ticks) / ms;
    }
    const double r = c.ticks_per_ms;
    // Both values are divisors below.
    if (!(r > 0) || frames == 0) return;
    double ms[split_count];
    for (std::size_t k = 0; k < split_count; ++k)
        ms[k] = static_cast<double>(splits[k]) / r / static_cast<double>(frames);
    // The buckets nest, so parts without a counter are found by subtraction: with `ms[0]` 5,
    // `ms[1]` 1 and `ms[2]` 3, parse is 1. Host is likewise what `ms[3]` to `ms[5]` leave of
    // `ms[2]`, and present is `ms[8]` without `ms[7]`. A new bucket must keep these indices in
    // step.
    std::printf(
        "[render-split] ms per game frame: lists %.2f = parse %.2f + decode %.2f + draw %.2f "
        "(host %.2f, texture %.2f, record %.2f, summary %.2f) | interp %.2f replay %.2f present "
        "%.2f writeback %.2f\n",
        ms[0], std::max(ms[0] - ms[1] - ms[2], 0.0), ms[1], ms[2],
        std::max(ms[2] - ms[3] - ms[4] - ms[5], 0.0), ms[3], ms[4], ms[5], ms[6], ms[7],
        std::max(ms[8] - ms[7], 0.0), ms[9]);
    std::fflush(stdout);
    splits = {};
}

// Drops the tick rate too, so the next `print_render_split` starts afresh and prints nothing.
void reset_render_split() { split_clock() = SplitClock{}; }

}  // namespace varnel::perf::detail
