#pragma once
// The statistics' process-wide state, shared by the counting, report and overlay sources.

#include <array>
#include <cstdint>
#include <string>

#include "gpu/vulkan/perf.h"

namespace varnel::perf::detail {

struct StallEntry {
    std::uint32_t count = 0;
    std::uint64_t total_ns = 0;
    std::uint64_t max_ns = 0;
};
using StallTable = std::array<StallEntry, stall_count>;

struct FrameAccumulators {
    std::uint64_t render_ns = 0;
    std::uint64_t wait_ns = 0;
    std::uint64_t pacing_ns = 0;
    std::uint64_t overlay_ns = 0;
    std::uint32_t lists = 0;
    std::uint32_t draws = 0;
    std::uint32_t recorded_draws = 0;
    double gpu_ms = 0;
    std::uint32_t gpu_count = 0;
    StallTable stalls{};
};

struct SecondAccumulators {
    std::int64_t start_ns = 0;
    bool has_first_virtual = false;
    std::uint64_t first_virtual_us = 0;
    std::uint64_t frames = 0;
    double duration_ms = 0;
    std::uint64_t presents = 0;
    double interval_sum_ms = 0;
    double interval_max_ms = 0;
    std::uint64_t render_ns = 0;
    std::uint64_t wait_ns = 0;
    std::uint64_t pacing_ns = 0;
    std::uint64_t overlay_ns = 0;
    std::uint64_t lists = 0;
    std::uint64_t draws = 0;
    std::uint64_t recorded_draws = 0;
    std::uint64_t passes = 0;
    std::uint64_t cleared_passes = 0;
    std::uint64_t copies = 0;
    StallTable stalls{};
    double gpu_sum_ms = 0;
    double gpu_max_ms = 0;
    std::uint64_t gpu_count = 0;
    std::uint64_t vertex_bytes = 0;
    std::uint64_t index_bytes = 0;
};

// The rest of the state; made on first use with its clocks at that moment.
struct State {
    State();
    std::int64_t last_present_ns = 0;
    std::int64_t last_frame_end_ns = 0;
    std::uint64_t frames_since_start = 0;
    std::array<float, history_size> history{};
    std::size_t cursor = 0;
    std::string display = "none";
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float refresh_hz = 0;
    double rate = 0;
    double requested = 0;
    bool gpu_unavailable = false;
    bool off_second = false;
    Summary summary;
};

// The accumulators that the counting functions touch are plain data with constant
// initialisation, so a count per draw needs no guard or indirection.
extern FrameAccumulators frame;
extern SecondAccumulators second;
extern std::array<std::uint64_t, split_count> splits;
State& state();

std::int64_t now_ns();
// The bit set of SKRQ_PERF_ALTERNATE (read once).
std::uint32_t alternate_paths();
bool trace_stalls();
double slow_frame_ms();

// Report lines (perf_report.cpp).
void print_summary(const Summary& s);
void print_slow_frame(double frame_ms, const FrameAccumulators& f);
void print_stalls(std::uint64_t frames, const StallTable& table);
void print_render_split(std::uint64_t frames);
void reset_render_split();
// " name total xcount" entries (the long form per frame with the maximum), or " none".
std::string stall_list(const StallTable& table, bool long_form, std::uint64_t frames);

}  // namespace varnel::perf::detail
