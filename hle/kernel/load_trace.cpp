// The load trace's interval counters and its report line.

#include "hle/kernel/load_trace.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hle/kernel/kernel.h"
#include "profile/env.h"

namespace varnel::load_trace {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds of real time, and a minimum: a report waits for the first tick at or past it, so
// intervals run somewhat longer.
constexpr double kReportIntervalMs = 250.0;
constexpr std::size_t kMaxLabels = 5;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The host's side: the clock and the forced switch that tests set. Neither holds anything of a
// run.
struct Host {
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    // Empty leaves the choice to the environment; a set value wins over it, whether true or false.
    std::optional<bool> forced;
};

Host& host() {
    static Host h;  // test hooks only (see Host): no guest-visible state
    return h;
}

// One run's counters.
struct Counters {
    // False until the time points below hold real clock readings; state() checks it on each
    // access.
    bool made = false;
    Clock::time_point last_report{};
    Clock::time_point last_switch{};
    Clock::time_point trace_start{};
    std::uint64_t last_report_emu_us = 0;
    // Apart from made, because the virtual time is known only once tick passes it in.
    bool started = false;
    std::string running = "idle";
    std::map<std::string, double, std::less<>> label_ms;
    std::uint64_t disc_bytes = 0;
    std::uint64_t disc_reads = 0;
    std::uint64_t ms0_bytes = 0;
    std::uint64_t flips = 0;
    double pace_ms = 0;
    int audio_peak = 0;
    std::uint64_t audio_blocks = 0;
};

// The counters of a run, kept by the run's kernel.
struct State : RunPart, Counters {};

// The run's counters, their times taken on first use.
State& state(Kernel& kernel) {
    State& s = kernel.parts().get<State>();
    // Without these first readings the first interval would be measured from the clock's epoch.
    if (!s.made) {
        s.made = true;
        s.last_report = s.last_switch = s.trace_start = host().clock();
    }
    return s;
}

// Charges the time since the last switch to the label that was running, then makes the new label
// current. A label that runs several times in an interval adds up in one entry.
void run_as(State& s, std::string_view label) {
    const Clock::time_point now = host().clock();
    auto it = s.label_ms.find(s.running);
    if (it == s.label_ms.end()) it = s.label_ms.emplace(s.running, 0.0).first;
    it->second += ms_between(s.last_switch, now);
    s.last_switch = now;
    s.running.assign(label);
}

}  // namespace

bool enabled() {
    static const bool from_environment = env_set("TRACE_LOAD");  // read once, then immutable
    return host().forced.value_or(from_environment);
}

void note_disc_read(Kernel& kernel, std::uint64_t bytes) {
    if (!enabled()) return;
    State& s = state(kernel);
    s.disc_bytes += bytes;
    ++s.disc_reads;
}

void note_memory_stick_read(Kernel& kernel, std::uint64_t bytes) {
    if (enabled()) state(kernel).ms0_bytes += bytes;
}

void note_flip(Kernel& kernel) {
    if (enabled()) ++state(kernel).flips;
}

void note_audio_peak(Kernel& kernel, int peak) {
    if (!enabled()) return;
    State& s = state(kernel);
    s.audio_peak = std::max(s.audio_peak, peak);
    ++s.audio_blocks;
}

void note_pacing_sleep(Kernel& kernel, double ms) {
    if (enabled()) state(kernel).pace_ms += ms;
}

void run_as(Kernel& kernel, std::string_view label) {
    if (enabled()) run_as(state(kernel), label);
}

void tick(Kernel& kernel, std::uint64_t now_us) {
    if (!enabled()) return;
    State& s = state(kernel);
    // The first tick only sets the base for emulated time, so virtual time that passed before it
    // is not reported.
    if (!s.started) {
        s.started = true;
        s.last_report_emu_us = now_us;
    }
    const Clock::time_point now = host().clock();
    const double real = ms_between(s.last_report, now);
    if (real < kReportIntervalMs) return;
    // Switching to the label already running books its time up to now; otherwise a thread that
    // never yielded would be missing from the line. The copy keeps the argument apart from the
    // string being assigned.
    run_as(s, std::string(s.running));

    std::vector<std::pair<std::string, double>> labels(s.label_ms.begin(), s.label_ms.end());
    // The map yields labels by name, and the stable sort keeps that order among equal times.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string summary;
    for (std::size_t i = 0; i < labels.size() && i < kMaxLabels; ++i) {
        // Times descend, so the first one under a millisecond ends the list: 120, 80, 0.4 prints
        // two labels.
        if (labels[i].second < 1.0) break;
        char part[160];
        std::snprintf(part, sizeof part, " %s=%.0f", labels[i].first.c_str(), labels[i].second);
        summary += part;
    }
    // Comparing emu with real gives the speed: real=250ms with emu=125ms is half speed.
    std::printf(
        "[loadtrace] t=%.2fs real=%.0fms emu=%.0fms flips=%zu disc=%zuKiB/%zu ms0=%zuKiB "
        "pace=%.0fms audio=%d/%zu |%s\n",
        ms_between(s.trace_start, now) / 1000.0, real,
        static_cast<double>(now_us - s.last_report_emu_us) / 1000.0,
        static_cast<std::size_t>(s.flips), static_cast<std::size_t>(s.disc_bytes / 1024),
        static_cast<std::size_t>(s.disc_reads), static_cast<std::size_t>(s.ms0_bytes / 1024),
        s.pace_ms, s.audio_peak, static_cast<std::size_t>(s.audio_blocks), summary.c_str());
    std::fflush(stdout);

    // Uses the reading taken before printing, so the next interval includes the cost of the
    // output. The running label and trace start carry over.
    s.last_report = now;
    s.last_report_emu_us = now_us;
    s.label_ms.clear();
    s.disc_bytes = s.disc_reads = s.ms0_bytes = s.flips = s.audio_blocks = 0;
    s.pace_ms = 0;
    s.audio_peak = 0;
}

void set_enabled(bool on) { host().forced = on; }

void set_clock(std::function<Clock::time_point()> clock) { host().clock = std::move(clock); }

// Assigning only the Counters base keeps the part itself in place, as a RunPart cannot be copied.
// It also clears made, so the next use takes fresh times.
void reset(Kernel& kernel) { static_cast<Counters&>(kernel.parts().get<State>()) = Counters{}; }

}  // namespace varnel::load_trace
