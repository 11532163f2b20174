#pragma once
// The load trace (TRACE_LOAD): about four times a second of real time, one line on standard
// output with what the guest did since the last one: which threads ran for how long, how much
// was read from the disc and the memory stick, frames shown, pacing sleeps and sound. Every
// function returns at once while the trace is off. The counters belong to the run (its
// kernel's parts); main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace varnel {
class Kernel;
}

namespace varnel::load_trace {

// Whether TRACE_LOAD is set; read on the first call.
bool enabled();
void note_disc_read(Kernel& kernel, std::uint64_t bytes);
void note_memory_stick_read(Kernel& kernel, std::uint64_t bytes);
void note_flip(Kernel& kernel);
void note_audio_peak(Kernel& kernel, int peak);
void note_pacing_sleep(Kernel& kernel, double ms);
// What runs from now on: a thread's name, "interrupt" or "idle".
void run_as(Kernel& kernel, std::string_view label);
// Once per vblank, with the virtual time.
void tick(Kernel& kernel, std::uint64_t now_us);

// For tests: force the switch and replace the clock; reset starts the run's counters afresh.
void set_enabled(bool on);
void set_clock(std::function<std::chrono::steady_clock::time_point()> clock);
void reset(Kernel& kernel);

}  // namespace varnel::load_trace
