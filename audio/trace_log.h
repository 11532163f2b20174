#pragma once
// The audio trace: short time-stamped lines from any audio thread, queued without touching the
// disk and appended once a second to "audio-trace.log" in the "logs" folder of the per-user
// data folder. Switched on by SKRQ_TRACE_AUDIO (set, not empty and not "0"); when it is off
// every operation returns at once and nothing is created.

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace varnel::audio::trace_log {

// The queue and the writer's state. The process-wide trace is one of these with a writer thread;
// tests build their own and flush it by hand.
class TraceState {
public:
    static constexpr std::size_t kSlots = 512;
    static constexpr std::size_t kSlotBytes = 192;  // a line is at most 191 characters
    static constexpr std::uint64_t kPendingLimit = 262144;
    static constexpr std::uintmax_t kReplaceAbove = 8388608;  // an older log this big starts over

    // `data_folder` gives the folder that holds "logs"; it may throw when none is known.
    explicit TraceState(std::function<std::filesystem::path()> data_folder);
    ~TraceState();
    TraceState(const TraceState&) = delete;
    TraceState& operator=(const TraceState&) = delete;

    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vline(const char* format, std::va_list args);
    void flush();
    void count_noise_call();
    std::uint64_t take_noise_calls();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

bool enabled();
void start();
void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void flush();
void count_noise_call();
std::uint64_t take_noise_calls();
// The process-wide state (started when needed), or null when the trace is off.
TraceState* state();

}  // namespace varnel::audio::trace_log
