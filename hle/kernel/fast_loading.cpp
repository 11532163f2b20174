// The fast-loading detector and the report of each fast stretch.

#include "hle/kernel/fast_loading.h"

#include <cstdio>

#include "hle/kernel/kernel.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "settings/settings.h"

namespace varnel::fast_loading {
namespace {

using Clock = std::chrono::steady_clock;

// Both windows are in virtual microseconds: more than half a second without a disc read ends a
// stretch, and a quarter second must pass after audible sound before one can begin.
constexpr std::uint64_t kReadsStoppedUs = 500000;
constexpr std::uint64_t kSoundHoldUs = 250000;

// What the detector knows of one run.
struct Stretches {
    Detector detector;
    bool buttons = false;
    // Set together with virtual_start when a stretch begins; meaningful only while the detector is
    // fast.
    Clock::time_point real_start{};
    std::uint64_t virtual_start = 0;
    double total_saved_ms = 0;
    std::uint64_t stretches = 0;
};

// The run's detector and the guards the run's services installed, kept by the run's kernel.
struct State : RunPart, Stretches {
    // The guards sit outside Stretches so that reset() can replace that base and leave them
    // installed.
    std::function<bool()> adhoc_guard;
    std::function<bool()> movie_guard;
};

// The host's side: the interface's menu guard, installed once when the interface starts and
// before any run, and the clock that tests replace. Neither holds anything of a run.
struct Host {
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    std::function<bool()> menu_guard;
};

Host& host() {
    static Host h;  // host hooks only (see Host): no guest-visible state
    return h;
}

// The run's state, made on first use.
State& run_state(Kernel& k) { return k.parts().get<State>(); }

bool rendering() {
    // Read once, on the first call; changing the variable later has no effect.
    static const bool on = !env_set("NO_RENDER");
    return on;
}

// Callers run this after the detector has left the fast state, so the printed reason is the one
// that ended the stretch.
void report_fast_run(const Kernel& k, State& s) {
    const double real =
        std::chrono::duration<double, std::milli>(host().clock() - s.real_start).count();
    const double game = static_cast<double>(k.now_us() - s.virtual_start) / 1000.0;
    // 3000 ms of game time in 800 ms real saves 2200 ms; a stretch slower than real time counts as
    // 0, so the total does not fall.
    const double saved = real < game ? game - real : 0.0;
    s.total_saved_ms += saved;
    ++s.stretches;
    std::printf(
        "[load] fast %.0f ms of game time in %.0f ms real, %.0f ms saved (%s; %.1f s "
        "saved so far)\n",
        game, real, saved, reason_name(s.detector.reason()), s.total_saved_ms / 1000.0);
    std::fflush(stdout);
}

}  // namespace

const char* reason_name(Reason reason) noexcept {
    // Indexed by Reason's values, so the order must match the enumeration.
    static constexpr const char* kNames[] = {"none",   "off",         "reads stopped",
                                             "sound",  "button held", "movie",
                                             "ad hoc", "menu",        "the game's profile"};
    const auto index = static_cast<std::uint32_t>(reason);
    return index < std::size(kNames) ? kNames[index] : "?";
}

bool Detector::update(std::uint64_t now, const Guards& guards) {
    // The first rule that holds gives the reason.
    const std::pair<bool, Reason> rules[] = {
        {!guards.enabled, Reason::off},
        {guards.adhoc, Reason::adhoc},
        {guards.movie, Reason::movie},
        {guards.menu, Reason::menu},
        {guards.profile_veto, Reason::profile},
        {guards.buttons, Reason::button_held},
        {!disc_seen || now - last_disc_read_us > kReadsStoppedUs, Reason::reads_stopped},
        {audio_seen && now - last_audio_us < kSoundHoldUs, Reason::sound},
    };
    // If no rule holds, this value stays and makes the detector active. With the last read at
    // 1400000, an update at 1900000 can still be fast, one at 1900001 cannot.
    last_reason = Reason::none;
    for (const auto& [holds, reason] : rules) {
        if (holds) {
            last_reason = reason;
            break;
        }
    }
    active = last_reason == Reason::none;
    return active;
}

bool Detector::audio(std::uint64_t now, int level) {
    // A silent block changes nothing: it neither ends a stretch nor extends the sound hold.
    if (level < 1) return active;
    audio_seen = true;
    last_audio_us = now;
    if (active) {
        // Ends the stretch at once instead of at the next update; when not active, the earlier
        // reason stays.
        active = false;
        last_reason = Reason::sound;
    }
    return false;
}

void Detector::disc_read(std::uint64_t now) {
    disc_seen = true;
    last_disc_read_us = now;
}

// Only records the time; a stretch begins in a later update().
void note_disc_read(Kernel& k) { run_state(k).detector.disc_read(k.now_us()); }

bool note_audio(Kernel& k, int level) {
    State& s = run_state(k);
    const bool was = s.detector.fast();
    const bool answer = s.detector.audio(k.now_us(), level);
    // Sound can end a stretch between updates. It has to be reported here, because the next
    // update() already finds the detector slow and sees no transition.
    if (was && !s.detector.fast()) report_fast_run(k, s);
    return answer;
}

void note_buttons(Kernel& k, bool held) { run_state(k).buttons = held; }

void update(Kernel& k) {
    State& s = run_state(k);
    const bool was = s.detector.fast();
    const settings::Settings& user = settings::current();
    Guards guards;
    guards.enabled = user.fast_loading && !user.unthrottled && rendering();
    guards.buttons = s.buttons;
    const GameProfile& profile = game();
    // A profile without this hook vetoes nothing.
    guards.profile_veto =
        profile.fast_loading_allowed != nullptr && !profile.fast_loading_allowed();
    guards.adhoc = s.adhoc_guard && s.adhoc_guard();
    guards.movie = s.movie_guard && s.movie_guard();
    const Host& h = host();
    guards.menu = h.menu_guard && h.menu_guard();
    const bool now_fast = s.detector.update(k.now_us(), guards);
    if (now_fast && !was) {
        s.real_start = h.clock();
        s.virtual_start = k.now_us();
    } else if (!now_fast && was) {
        report_fast_run(k, s);
    }
}

bool active(const Kernel& k) {
    // Uses find() rather than get(), so a query does not create the state; a run without one reads
    // as not fast.
    const State* const s = k.parts().find<State>();
    return s != nullptr && s->detector.fast();
}
Reason reason(const Kernel& k) {
    const State* const s = k.parts().find<State>();
    return s != nullptr ? s->detector.reason() : Reason::none;
}
double total_saved_ms(const Kernel& k) {
    const State* const s = k.parts().find<State>();
    return s != nullptr ? s->total_saved_ms : 0.0;
}
// Counts finished stretches; one in progress is added when it is reported.
std::uint64_t stretch_count(const Kernel& k) {
    const State* const s = k.parts().find<State>();
    return s != nullptr ? s->stretches : 0;
}

void set_clock(std::function<Clock::time_point()> clock) { host().clock = std::move(clock); }

void set_adhoc_guard(Kernel& k, std::function<bool()> guard) {
    run_state(k).adhoc_guard = std::move(guard);
}

void set_movie_guard(Kernel& k, std::function<bool()> guard) {
    run_state(k).movie_guard = std::move(guard);
}

void set_menu_guard(std::function<bool()> guard) { host().menu_guard = std::move(guard); }

// Assigns the base part alone. Totals and the button state are cleared too, and a stretch in
// progress is dropped without a report.
void reset(Kernel& k) { static_cast<Stretches&>(run_state(k)) = Stretches{}; }

}  // namespace varnel::fast_loading
