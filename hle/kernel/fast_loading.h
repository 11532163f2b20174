#pragma once
// Fast loading: while the guest keeps reading the disc and nothing audible or interactive goes
// on, the kernel's pacing lets virtual time run ahead of real time. The detector decides once
// per vblank; each fast stretch is reported on standard output when it ends. The detector's
// state belongs to the run (its kernel's parts); main thread only.

#include <chrono>
#include <cstdint>
#include <functional>

namespace varnel {
class Kernel;
}

namespace varnel::fast_loading {

enum class Reason : std::uint32_t {
    none = 0,
    off = 1,
    reads_stopped = 2,
    sound = 3,
    button_held = 4,
    movie = 5,
    adhoc = 6,
    menu = 7,
    profile = 8,
};
// "none", "off", "reads stopped", ...; "?" outside the enumeration.
const char* reason_name(Reason reason) noexcept;

// What holds fast loading back in one decision.
struct Guards {
    bool enabled = false;
    bool buttons = false;
    bool movie = false;
    bool adhoc = false;
    bool menu = false;
    bool profile_veto = false;
};

class Detector {
public:
    // The new state, from the first rule that applies.
    bool update(std::uint64_t now, const Guards& guards);
    // false once a level of 1 or more was seen (the block is then mixed); else active().
    bool audio(std::uint64_t now, int level);
    void disc_read(std::uint64_t now);

    bool fast() const noexcept { return active; }
    Reason reason() const noexcept { return last_reason; }

private:
    bool disc_seen = false;
    std::uint64_t last_disc_read_us = 0;
    bool audio_seen = false;
    std::uint64_t last_audio_us = 0;
    bool active = false;
    Reason last_reason = Reason::none;
};

// The detector of the run of `kernel`, fed at its virtual time.
void note_disc_read(Kernel& kernel);
bool note_audio(Kernel& kernel, int level);
void note_buttons(Kernel& kernel, bool held);
void update(Kernel& kernel);
bool active(const Kernel& kernel);
Reason reason(const Kernel& kernel);
// Milliseconds saved by all stretches of the run so far, and how many were reported.
double total_saved_ms(const Kernel& kernel);
std::uint64_t stretch_count(const Kernel& kernel);

// Whether ad hoc networking holds fast loading back in the run of `kernel`, asked at every
// decision (the ad hoc services live above the kernel and install it when they register);
// none: never.
void set_adhoc_guard(Kernel& kernel, std::function<bool()> guard);
// Whether a movie plays in the run of `kernel`, asked at every decision (the movie services
// install it when they register); none: never.
void set_movie_guard(Kernel& kernel, std::function<bool()> guard);
// Whether the menu is open over the running game (the interface installs it once, for every
// run); none: never.
void set_menu_guard(std::function<bool()> guard);

// The monotonic clock that measures stretches (the steady clock unless replaced).
void set_clock(std::function<std::chrono::steady_clock::time_point()> clock);
// The run's detector back to its first state, keeping the guards and the clock.
void reset(Kernel& kernel);

}  // namespace varnel::fast_loading
