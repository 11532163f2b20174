// The fast-loading detector and the report of each fast stretch.

#include "hle/kernel/fast_loading.h"

#include <cstdio>

#include "profile/env.h"
#include "profile/game_profile.h"
#include "settings/settings.h"
#include "hle/kernel/kernel.h"

namespace varnel::fast_loading {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kReadsStoppedUs = 500000;
constexpr std::uint64_t kSoundHoldUs = 250000;

struct State {
    Detector detector;
    bool buttons = false;
    Clock::time_point real_start{};
    std::uint64_t virtual_start = 0;
    double total_saved_ms = 0;
    std::uint64_t stretches = 0;
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    std::function<bool()> adhoc_guard;
    std::function<bool()> movie_guard;
    std::function<bool()> menu_guard;
};

State& state() {
    static State s;
    return s;
}

std::uint64_t virtual_now() {
    const Kernel* k = current_kernel();
    return k != nullptr ? k->now_us() : 0;
}

bool rendering() {
    static const bool on = !env_set("NO_RENDER");
    return on;
}

void report_fast_run(State& s) {
    const double real = std::chrono::duration<double, std::milli>(s.clock() - s.real_start).count();
    const double game = static_cast<double>(virtual_now() - s.virtual_start) / 1000.0;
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
    if (level < 1) return active;
    audio_seen = true;
    last_audio_us = now;
    if (active) {
        active = false;
        last_reason = Reason::sound;
    }
    return false;
}

void Detector::disc_read(std::uint64_t now) {
    disc_seen = true;
    last_disc_read_us = now;
}

void note_disc_read() { state().detector.disc_read(virtual_now()); }

bool note_audio(int level) {
    State& s = state();
    const bool was = s.detector.fast();
    const bool answer = s.detector.audio(virtual_now(), level);
    if (was && !s.detector.fast()) report_fast_run(s);
    return answer;
}

void note_buttons(bool held) { state().buttons = held; }

void update() {
    State& s = state();
    const bool was = s.detector.fast();
    const settings::Settings& user = settings::current();
    Guards guards;
    guards.enabled = user.fast_loading && !user.unthrottled && rendering();
    guards.buttons = s.buttons;
    const GameProfile& profile = game();
    guards.profile_veto =
        profile.fast_loading_allowed != nullptr && !profile.fast_loading_allowed();
    guards.adhoc = s.adhoc_guard && s.adhoc_guard();
    guards.movie = s.movie_guard && s.movie_guard();
    guards.menu = s.menu_guard && s.menu_guard();
    const bool now_fast = s.detector.update(virtual_now(), guards);
    if (now_fast && !was) {
        s.real_start = s.clock();
        s.virtual_start = virtual_now();
    } else if (!now_fast && was) {
        report_fast_run(s);
    }
}

bool active() { return state().detector.fast(); }
Reason reason() { return state().detector.reason(); }
double total_saved_ms() { return state().total_saved_ms; }
std::uint64_t stretch_count() { return state().stretches; }

void set_clock(std::function<Clock::time_point()> clock) { state().clock = std::move(clock); }

void set_adhoc_guard(std::function<bool()> guard) { state().adhoc_guard = std::move(guard); }

void set_movie_guard(std::function<bool()> guard) { state().movie_guard = std::move(guard); }

void set_menu_guard(std::function<bool()> guard) { state().menu_guard = std::move(guard); }

void reset() {
    State& s = state();
    auto clock = std::move(s.clock);
    auto adhoc_guard = std::move(s.adhoc_guard);
    auto movie_guard = std::move(s.movie_guard);
    auto menu_guard = std::move(s.menu_guard);
    s = State{};
    s.clock = std::move(clock);
    s.adhoc_guard = std::move(adhoc_guard);
    s.movie_guard = std::move(movie_guard);
    s.menu_guard = std::move(menu_guard);
}

}  // namespace varnel::fast_loading
