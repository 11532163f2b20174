/*
 * Turns timers in guest memory into a short list of running effects that a drawing side can take
 * at its own pace. `refresh` reads the guest without the lock, then locks, builds the entries and
 * publishes them; `snapshot` hands out a copy while the switch is on and the data is fresh. The
 * switch is process-wide and the rest belongs to the run, so `set_enabled` and `snapshot` do
 * without that part when there is no run. `warning` and `appearance` keep no state and depend on
 * their arguments alone.
 */
#include "game/hooks/buff_icons.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "game/hooks/game_run.h"
#include "game/hooks/guest_layout.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/overlay_clock.h"
#include "runtime/memory/memory.h"

namespace varnel::tq::buff_icons {

namespace {

// These instruction words must be in guest memory before anything is read through the player's
// pointer; on a mismatch `refresh` publishes an empty snapshot.
constexpr std::array<CodeWord, 4> quest_words = {{
    layout::quest_hit_branch,
    {0x09A693E0, 0xA60203D6, "sh v0, 0x3D6(s0)"},
    {0x09A69404, 0xA60203DA, "sh v0, 0x3DA(s0)"},
    {0x09A69EC0, 0xA4620000, "sh v0, 0(v1)"},
}};

constexpr std::uint32_t kGameStateBound = 0x017FFBD0;
constexpr std::uint32_t kGameMode = 46;
constexpr std::uint32_t kPlayerRecordBound = 0x017FF900;
constexpr std::uint32_t kQuestRecordBound = 0x017FFFFC;
constexpr std::uint32_t kHealth = layout::actor_health;
constexpr std::uint32_t kMaximum = 1054;
constexpr std::uint32_t kAttackLevel = 980;
constexpr std::uint32_t kDefenseLevel = 984;
// Timers of the base kinds 0..6.
constexpr std::uint32_t kBaseTimers[kBaseKinds] = {982, 986, 1570, 1576, 1574, 1572, 1578};
// An index into kBaseTimers, not an offset: it picks the timer at 1574, which `heat_value`
// rescales.
constexpr std::uint32_t kHeat = 4;
// Flags are one byte apart and timers two, so item effect 20 has its flag at 1547 and its timer at
// 1736.
constexpr std::uint32_t kItemFlags = 1527;
constexpr std::uint32_t kItemTimers = 1696;
constexpr std::uint64_t kStaleNs = 500'000'000;

// Follows the overlay the user turned on, which stays on from one run to the next.
std::atomic<bool>& enabled_switch() {
    // Process-wide: a mirror of the overlay's activation, the user's choice for every run.
    static std::atomic<bool> on{false};
    return on;
}

// The mutex guards all the other fields. The `last_` fields and `heat_rate` carry the heat timer
// from one frame to the next, and `printed` holds the seconds last traced.
struct State {
    std::mutex mutex;
    Snapshot published;
    std::uint32_t last_player = 0;
    std::uint32_t last_game = 0;
    std::int32_t last_heat = 0;
    bool heat_tracked = false;
    std::uint32_t heat_rate = 1;
    std::array<std::uint32_t, kBaseKinds> printed{};
    bool ever_printed = false;
};

State& state() { return run_part<State>(); }

bool trace_on() {
    // Read once, at the first call; being set is enough, whatever the value.
    static const bool on = std::getenv("SKRQ_BUFF_TRACE") != nullptr;
    return on;
}

// Sign-extends the halfword, so 0xFFFF reads as -1 and fails the `value > 0` test instead of
// showing 65535 frames.
std::int32_t s16(const quorvex::AotFastView& view, std::uint32_t address) {
    return static_cast<std::int16_t>(view.aot_load16(address));
}

void forget_heat(State& s) {
    s.heat_tracked = false;
    s.last_player = s.last_game = 0;
    s.last_heat = 0;
    s.heat_rate = 1;
}

// Under the mutex: the heat timer runs down by 1 or 2 a frame depending on the game's state;
// the badge shows it in real frames.
std::int32_t heat_value(State& s, std::int32_t raw, std::uint32_t player, std::uint32_t game) {
    // With 600 last time and 598 now the drop is 2, so the rate becomes 2 and the badge gets (598
    // + 1) / 2 = 299 frames. A drop of 0 or above 2 keeps the rate found before.
    const std::int32_t drop = s.last_heat - raw;
    if (!s.heat_tracked || player != s.last_player || game != s.last_game || raw > s.last_heat ||
        raw == 0)
        s.heat_rate = 1;
    else if (drop == 1 || drop == 2)
        s.heat_rate = static_cast<std::uint32_t>(drop);
    s.last_heat = raw;
    s.heat_tracked = true;
    if (raw <= 0) return raw;
    const auto rate = static_cast<std::int32_t>(s.heat_rate);
    // Rounds up, so a raw 1 at rate 2 still gives 1 and the badge stays until the timer has run
    // out.
    return (raw + rate - 1) / rate;
}

// Runs under the mutex and prints only when a whole second changed. Seconds round up: 31 frames
// count as 2, 30 as 1, and a kind without an entry as 0.
void trace(State& s, const Snapshot& snap) {
    std::array<std::uint32_t, kBaseKinds> seconds{};
    for (std::uint32_t i = 0; i < snap.count; ++i)
        if (snap.entries[i].kind < kBaseKinds)
            seconds[snap.entries[i].kind] = (snap.entries[i].frames + 29) / 30;
    if (s.ever_printed && seconds == s.printed) return;
    s.printed = seconds;
    s.ever_printed = true;
    std::printf(
        "[buff-icons] attack=%u defense=%u stamina=%u recovery=%u heat=%u cold=%u vision=%u\n",
        seconds[0], seconds[1], seconds[2], seconds[3], seconds[4], seconds[5], seconds[6]);
    std::fflush(stdout);
}

}  // namespace

void refresh(const quorvex::AotFastView& view) {
    if (!enabled_switch().load(std::memory_order_acquire)) return;
    State& s = state();
    // The guest is read before the lock, so that nothing waits while it is read.
    struct Reading {
        bool quest = false;
        std::uint32_t player = 0, game = 0;
        std::array<std::int32_t, kBaseKinds> base{};
        std::array<bool, kBaseKinds> counts{};
        std::array<std::int32_t, kItemEffects> items{};
    } r;
    r.game = view.aot_load32(layout::player_state_pointer);
    r.player = view.aot_load32(layout::player_object_pointer);
    // The order matters: each later read goes through a pointer that an earlier test has accepted,
    // and the first failure leaves the remaining fields unread.
    r.quest = code_matches(view, quest_words) && pointer_ok(r.game, kGameStateBound) &&
              pointer_ok(r.player, kPlayerRecordBound);
    if (r.quest) {
        const std::uint8_t mode = view.aot_load8(r.game + kGameMode);
        // Mode 3 also needs the quest record's first byte to be 1 and its second below 3; mode 2
        // passes as it is and other modes fail.
        if (mode == 3) {
            const std::uint32_t record = view.aot_load32(layout::quest_pointer);
            r.quest = pointer_ok(record, kQuestRecordBound) && view.aot_load8(record) == 1 &&
                      view.aot_load8(record + 1) < 3;
        } else {
            r.quest = mode == 2;
        }
    }
    if (r.quest) {
        const std::uint16_t health = view.aot_load16(r.player + kHealth);
        const std::uint16_t maximum = view.aot_load16(r.player + kMaximum);
        // A plausibility check as well as a test for zero health: a maximum outside 1..150 or
        // below the current health makes the whole reading count as no quest.
        r.quest = health != 0 && maximum >= 1 && maximum <= 150 && maximum >= health;
    }
    if (r.quest) {
        for (std::uint32_t kind = 0; kind < kBaseKinds; ++kind) {
            r.base[kind] = s16(view, r.player + kBaseTimers[kind]);
            r.counts[kind] = true;
        }
        // The first two timers count only while their signed level byte is at least 1; 0xFF is -1
        // and leaves the effect out.
        r.counts[0] = static_cast<std::int8_t>(view.aot_load8(r.player + kAttackLevel)) >= 1;
        r.counts[1] = static_cast<std::int8_t>(view.aot_load8(r.player + kDefenseLevel)) >= 1;
        for (std::uint32_t k = 0; k < kItemEffects; ++k)
            r.items[k] = view.aot_load8(r.player + kItemFlags + k) != 0
                             ? s16(view, r.player + kItemTimers + 2 * k)
                             : 0;
    }
    const std::uint64_t now = static_cast<std::uint64_t>(overlay_now_ns());

    std::lock_guard lock(s.mutex);
    // Asked again under the lock because `set_enabled` stores the switch before it locks. A
    // refresh that began before the switch went off would otherwise publish over the snapshot just
    // cleared.
    if (!enabled_switch().load(std::memory_order_acquire)) return;
    Snapshot snap;
    if (r.quest) {
        // Entries come in kind order, base kinds first. At most 7 + 21 are added, which is exactly
        // the size of `entries`.
        for (std::uint32_t kind = 0; kind < kBaseKinds; ++kind) {
            if (!r.counts[kind]) continue;
            std::int32_t value = r.base[kind];
            // Called for a zero timer too, which resets the rate, and before `last_player` and
            // `last_game` are updated below, since it compares against the previous frame's.
            if (kind == kHeat) value = heat_value(s, value, r.player, r.game);
            if (value > 0) snap.entries[snap.count++] = {kind, static_cast<std::uint32_t>(value)};
        }
        for (std::uint32_t k = 0; k < kItemEffects; ++k)
            if (r.items[k] > 0)
                snap.entries[snap.count++] = {kBaseKinds + k,
                                              static_cast<std::uint32_t>(r.items[k])};
        s.last_player = r.player;
        s.last_game = r.game;
        // Set only for a valid reading. Otherwise the time stays 0, which `snapshot` takes as
        // nothing published.
        snap.time = now;
        if (trace_on()) trace(s, snap);
    } else {
        forget_heat(s);
    }
    s.published = snap;
}

// The switch is stored first and the run's data cleared after, in both directions, so turning the
// overlay on again can't show timers from before.
void set_enabled(bool on) {
    enabled_switch().store(on, std::memory_order_release);
    State* const run = run_part_if_running<State>();
    if (run == nullptr) return;
    State& s = *run;
    std::lock_guard lock(s.mutex);
    forget_heat(s);
    s.published = Snapshot{};
}

bool enabled() { return enabled_switch().load(std::memory_order_acquire); }

Snapshot snapshot() {
    State* const run = run_part_if_running<State>();
    if (run == nullptr) return {};
    State& s = *run;
    std::lock_guard lock(s.mutex);
    if (!enabled_switch().load(std::memory_order_acquire) || s.published.time == 0) return {};
    const auto now = static_cast<std::uint64_t>(overlay_now_ns());
    // The first test keeps the unsigned subtraction from wrapping to a huge age if the clock reads
    // earlier than the snapshot.
    if (now < s.published.time || now - s.published.time > kStaleNs) return {};
    return s.published;
}

std::uint32_t warning(std::uint32_t frames) {
    if (frames == 0) return 0;
    if (frames <= 300) return 2;
    if (frames <= 900) return 1;
    return 0;
}

Appearance appearance(std::uint32_t frames, double time) {
    constexpr double kTau = 6.283185307179586;
    Appearance a;
    switch (warning(frames)) {
    case 2: {
        a.scale = static_cast<float>(1 + 0.12 * std::sin(kTau * 2 * time));
        const double twice = 2 * time;
        a.blink = twice - std::floor(twice) < 0.5;
        break;
    }
    case 1: a.scale = static_cast<float>(1 + 0.12 * std::sin(kTau * time)); break;
    default: break;
    }
    return a;
}

}  // namespace varnel::tq::buff_icons
