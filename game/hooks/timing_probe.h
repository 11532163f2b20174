#pragma once
// The timing probe: a diagnostic of the game's cadence (its logic runs once every two vblanks).
// Once a second of real time it prints how much virtual time and how many vblanks passed, how
// often the frame-gate routine ran and how its tick counter looked, and how many display flips
// each caller requested. Off unless SKRQ_TRACE_TIMING is "1"; it changes nothing in the game
// but in its navigation mode. Also the native-60 research interface, which is never switched on
// here: its functions answer with their pass-through values. Main thread only.

#include <cstdint>

namespace quorvex {
class Runtime;
class Elf32Image;
struct AllegrexContext;
}  // namespace quorvex

namespace varnel::tq {

// Once per game load: resets the probe and installs it when asked for and the game's frame gate
// is the one it knows.
void install_timing_probe(quorvex::Runtime& runtime, const quorvex::Elf32Image& image);

// The exported sampling entry point that translated code built for timing research calls at
// chosen guest points; nothing happens until the probe is installed with its action signature.
void sample_action_timing(std::uint32_t point, const quorvex::AllegrexContext& context);

// The probe's window, for tests.
struct TimingCounts {
    std::uint64_t gate_calls = 0, gate_wakes = 0, flip_imports = 0;
    std::uint64_t tick0 = 0, tick1 = 0, tick_other = 0, busy = 0;
};
TimingCounts timing_counts();
bool timing_probe_installed();
// The steady clock (nanoseconds) the probe reads; null restores the real one.
void set_timing_clock(std::int64_t (*clock)());

// --- the native-60 research interface ---------------------------------------------------------

// Halves a per-frame step, carrying the odd unit to the next call.
struct HalfStep {
    std::uint32_t carry = 0;
    std::uint32_t consume(std::uint32_t n) {
        const std::uint64_t sum = std::uint64_t{n} + carry;
        carry = static_cast<std::uint32_t>(sum & 1);
        return static_cast<std::uint32_t>(sum >> 1);
    }
};

// Advances the logic behind it on every second tick.
struct BlendClock {
    std::uint32_t phase = 0;
    std::uint32_t full_weight = 0;
    std::uint32_t tick() {
        const std::uint32_t step = (phase + 1) >> 1;
        full_weight = 0;
        phase ^= 1;
        return step;
    }
    float weight_scale() const { return full_weight != 0 ? 1.0f : 0.5f; }
};

// Two phases: one for message kinds 0 and 1, one for the others.
struct MessageClock {
    std::uint32_t phases[2] = {0, 0};
    std::uint32_t tick(std::uint8_t kind) {
        std::uint32_t& phase = phases[kind < 2 ? 0 : 1];
        const std::uint32_t step = (phase + 1) >> 1;
        phase ^= 1;
        return step;
    }
};

void initialize_native_60(quorvex::Runtime& runtime);
bool native_60_requested();
std::uint32_t native_frame_threshold();
std::uint32_t native_ui_clock(std::uint32_t n);
float native_message_motion(float x);
float native_animation_step(float x);
float native_blend_increment(float x, std::uint32_t channel);
std::uint32_t native_blend_tick(std::uint32_t object);
std::uint32_t native_fade_tick(std::uint32_t object);
std::uint32_t native_message_tick(std::uint32_t object);
std::uint32_t native_repeat_tick(std::uint32_t object);
void native_blend_reset(std::uint32_t object);
void native_blend_finish(std::uint32_t object);
void native_fade_reset(std::uint32_t object);
void native_message_reset(std::uint32_t object);
void native_message_finish(std::uint32_t object);
void native_repeat_reset(std::uint32_t object);
void native_countdown_step(const quorvex::AllegrexContext& context);

}  // namespace varnel::tq
