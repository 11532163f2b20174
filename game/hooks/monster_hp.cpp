/*
 * Reads large enemies' health, build-ups and broken parts from guest memory and keeps a copy for
 * display during the current run. A refresh rereads the whole enemy list and replaces the table,
 * the part memory and the snapshot; a capture updates a single table record between refreshes.
 * Both do nothing while the switch is off, and both read the guest before taking the mutex, then
 * test the switch again under it. Readers get copies made under that mutex, or empty results when
 * there is no run.
 */
#include "game/hooks/monster_hp.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "game/hooks/game_run.h"
#include "game/hooks/guest_layout.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/overlay_clock.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"

namespace varnel::tq::monster_hp {

namespace {

using C = quorvex::AllegrexContext;

constexpr std::array<CodeWord, 1> health_store_words = {{
    layout::target_health_store,
}};
// Both words must be in place before a capture trusts the register and offsets it reads.
constexpr std::array<CodeWord, 2> capture_words = {{
    {0x09AC7AF4, 0x24020009, "addiu v0, zero, 9"},
    layout::target_health_store,
}};
// The store's offset 0x774 is 1908, the same field as kBrokenParts, so a match confirms where the
// part bits live. A mismatch turns off part tracking alone; health still works.
constexpr std::array<CodeWord, 1> part_break_words = {{
    {0x09AD8088, 0xA6050774, "sh a1, 0x774(s0)"},
}};

constexpr std::uint32_t kGameStateBound = 0x017FFBD0;
constexpr std::uint32_t kGameMode = 46;
constexpr std::uint32_t kEnemyList = 0x09C122B0;
constexpr std::uint32_t kEnemyListBound = 0x017FED8C;
constexpr std::uint32_t kEnemySlots = 4640;
constexpr std::uint32_t kCaptureBound = 0x017FFBDE;
// Lower than the capture bound, as a refresh also reads the build-up and part fields farther into
// the actor. Recheck the bound when adding a read at a larger offset.
constexpr std::uint32_t kRefreshBound = 0x017FF888;

constexpr std::uint32_t kSpecies = 488;
constexpr std::uint32_t kArea = 666;
constexpr std::uint32_t kHealth = layout::actor_health;
constexpr std::uint32_t kMaximum = 1054;
constexpr std::uint32_t kBrokenParts = 1908;
// Build-up and threshold of poison, paralysis, sleep and stun.
constexpr std::uint32_t kBuildupFields[kBuildups][2] = {
    {904, 1104}, {1112, 1110}, {1094, 1092}, {1088, 1382}};

constexpr std::uint64_t kStaleNs = 500'000'000;

// What was last seen of the enemy at one actor address. Species, maximum and the actor's first
// word together tell whether it is still the same enemy; bits is the baseline for spotting new
// breaks.
struct Remembered {
    std::uint32_t species = 0;
    std::uint32_t maximum = 0;
    std::uint32_t bits = 0;
    std::uint32_t live = 0;
};

// Follows the overlay the user turned on, which stays on from one run to the next.
std::atomic<bool>& enabled_switch() {
    // Process-wide: a mirror of the overlay's activation, the user's choice for every run.
    static std::atomic<bool> on{false};
    return on;
}

// The mutex guards every other field. Captures write only the table; shown is rebuilt by refresh,
// so a captured value does not reach the snapshot by itself.
struct State {
    std::mutex mutex;
    std::array<Tracked, kTableSize> table{};
    Snapshot shown;
    std::map<std::uint32_t, Remembered> parts;
    std::vector<BreakEvent> breaks;
};

State& state() { return run_part<State>(); }

bool trace_on() {
    // Read once per process, so changing the variable later has no effect.
    static const bool on = std::getenv("SKRQ_MONSTER_HP_TRACE") != nullptr;
    return on;
}

std::uint64_t now_ns() { return static_cast<std::uint64_t>(overlay_now_ns()); }

// The first test also keeps the unsigned subtraction from wrapping when a record is newer than
// now. The limit is strict: an age of exactly 500,000,000 ns is already stale.
bool fresh(const Tracked& t, std::uint64_t now) { return t.time <= now && now - t.time < kStaleNs; }

// An enemy the panel tracks: a large one with a sound maximum health.
bool trackable(std::uint32_t species, std::uint16_t maximum, std::int16_t health) {
    const std::uint32_t shown = health < 0 ? 0 : static_cast<std::uint32_t>(health);
    // The maximum is tested as a signed value, so 0 and anything from 0x8000 up are refused.
    // Negative health counts as 0: health -5 with maximum 1000 passes, health 1001 does not.
    return display_name(species) != nullptr && static_cast<std::int16_t>(maximum) > 0 &&
           maximum >= shown;
}

std::uint32_t at_least_zero(std::int16_t value) {
    return value < 0 ? 0 : static_cast<std::uint32_t>(value);
}

// Under the mutex.
void forget_all(State& s) {
    s.table.fill(Tracked{});
    s.shown = Snapshot{};
    s.parts.clear();
    s.breaks.clear();
}

// What one refresh read of the guest, before it takes the mutex.
struct Reading {
    // Starts at the worst case and is raised as checks pass, so an early return from read_frame
    // leaves the right status behind.
    enum { no_quest, no_list, ok } status = no_quest;
    std::uint32_t player_area = 0;
    std::array<Tracked, kTableSize> table{};
    bool parts_tracked = false;
    std::array<std::uint32_t, 20> bits{};
    std::array<std::uint32_t, 20> live{};
};

void read_frame(const quorvex::AotFastView& view, Reading& r) {
    const std::uint32_t game = view.aot_load32(layout::player_state_pointer);
    if (!code_matches(view, health_store_words) || !pointer_ok(game, kGameStateBound)) return;
    const std::uint8_t mode = view.aot_load8(game + kGameMode);
    const std::uint32_t player = view.aot_load32(layout::player_object_pointer);
    if ((mode != 2 && mode != 3) || !pointer_ok(player, kObjectBound)) return;
    r.player_area = view.aot_load16(player + kArea);
    r.status = Reading::no_list;
    const std::uint32_t list = view.aot_load32(kEnemyList);
    if (!pointer_ok(list, kEnemyListBound)) return;
    r.status = Reading::ok;
    r.parts_tracked = code_matches(view, part_break_words);
    const std::uint64_t now = now_ns();
    for (std::uint32_t k = 0; k < 20; ++k) {
        // Slots are consecutive 32-bit pointers, the last one at 4640 + 4 * 19 = 4716.
        const std::uint32_t actor = view.aot_load32(list + kEnemySlots + 4 * k);
        if (!pointer_ok(actor, kRefreshBound) || actor == layout::player_actor ||
            view.aot_load32(actor) == 0)
            continue;
        const std::uint32_t species = view.aot_load8(actor + kSpecies);
        const std::uint16_t maximum = view.aot_load16(actor + kMaximum);
        const auto health = static_cast<std::int16_t>(view.aot_load16(actor + kHealth));
        if (!trackable(species, maximum, health)) continue;
        bool seen = false;
        // An actor listed twice is kept only in its first slot; the later slot stays empty, with
        // actor 0.
        for (std::uint32_t j = 0; j < k; ++j) seen |= r.table[j].actor == actor;
        if (seen) continue;
        Tracked& t = r.table[k];
        t = Tracked{actor,   at_least_zero(health),          maximum, now,
                    species, view.aot_load16(actor + kArea), {}};
        // A dead enemy keeps empty build-ups. So does a single effect whose threshold is zero or
        // negative, while a negative build-up is stored as 0.
        if (health > 0)
            for (std::size_t b = 0; b < kBuildups; ++b) {
                const auto threshold =
                    static_cast<std::int16_t>(view.aot_load16(actor + kBuildupFields[b][1]));
                if (threshold <= 0) continue;
                const auto value =
                    static_cast<std::int16_t>(view.aot_load16(actor + kBuildupFields[b][0]));
                t.buildups[b] = {at_least_zero(value), static_cast<std::uint32_t>(threshold), true};
            }
        if (r.parts_tracked) {
            r.bits[k] = view.aot_load16(actor + kBrokenParts);
            // The actor's first word serves as part of its identity in note_parts.
            r.live[k] = view.aot_load32(actor);
        }
    }
}

// Under the mutex.
void note_parts(State& s, const Tracked& t, std::uint32_t bits, std::uint32_t live,
                std::uint32_t player_area) {
    auto at = s.parts.find(t.actor);
    if (at != s.parts.end() && at->second.species == t.species && at->second.maximum == t.maximum &&
        at->second.live == live) {
        // Only bits that were clear before count: 0b0101 followed by 0b0111 leaves 0b0010, one new
        // break.
        const std::uint32_t fresh_bits = bits & ~at->second.bits;
        // Stored even when no event is queued, so a break in another area or with a full queue is
        // not reported later.
        at->second.bits = bits;
        if (fresh_bits != 0 && t.area == player_area && s.breaks.size() < kMaxBreaks)
            s.breaks.push_back({t.species, static_cast<std::uint32_t>(std::popcount(fresh_bits))});
        return;
    }
    // A first sighting, or another enemy at that address: nothing was seen breaking.
    s.parts[t.actor] = {t.species, t.maximum, bits, live};
}

}  // namespace

void capture(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    if (!enabled_switch().load(std::memory_order_acquire)) return;
    State& s = state();
    if (!code_matches(view, capture_words)) return;
    const std::uint32_t actor = context.gpr[C::kS5];
    if (!pointer_ok(actor, kCaptureBound) || actor == layout::player_actor) return;
    const std::uint16_t maximum = view.aot_load16(actor + kMaximum);
    const auto health = static_cast<std::int16_t>(view.aot_load16(actor + kHealth));
    const std::uint32_t species = view.aot_load8(actor + kSpecies);
    const std::uint32_t area = view.aot_load16(actor + kArea);
    const std::uint64_t now = now_ns();
    std::lock_guard lock(s.mutex);
    // set_enabled stores the switch before it clears under this mutex. Without this second test, a
    // capture already past the first one could put a record back after the clearing.
    if (!enabled_switch().load(std::memory_order_acquire)) return;
    Tracked* record = nullptr;
    for (Tracked& t : s.table)
        if (t.actor == actor) {
            record = &t;
            break;
        }
    if (!trackable(species, maximum, health)) {
        // An enemy that stops qualifying loses its record at once instead of waiting to go stale.
        if (record != nullptr) *record = Tracked{};
        return;
    }
    if (record == nullptr) {
        // Reuse the first empty or stale slot; when all are fresh, the record with the oldest time
        // gives way.
        for (Tracked& t : s.table)
            if (t.actor == 0 || !fresh(t, now)) {
                record = &t;
                break;
            }
        if (record == nullptr)
            record = &*std::min_element(
                s.table.begin(), s.table.end(),
                [](const Tracked& a, const Tracked& b) { return a.time < b.time; });
    }
    const std::uint32_t shown = at_least_zero(health);
    // Compared before the record is overwritten, so unchanged values print nothing, while a slot
    // taken over by another actor does.
    if (trace_on() &&
        (record->actor != actor || record->health != shown || record->maximum != maximum)) {
        std::printf("[monster-hp] actor=%08X hp=%u/%u\n", actor, shown, maximum);
        std::fflush(stdout);
    }
    *record = Tracked{actor, shown, maximum, now, species, area, {}};
}

void refresh(const quorvex::AllegrexContext&, const quorvex::AotFastView& view) {
    if (!enabled_switch().load(std::memory_order_acquire)) return;
    State& s = state();
    Reading r;
    read_frame(view, r);
    // Taken after the reading, so the records' times are not ahead of it when fresh compares them.
    const std::uint64_t now = now_ns();
    std::lock_guard lock(s.mutex);
    if (!enabled_switch().load(std::memory_order_acquire)) return;
    s.shown = Snapshot{};
    if (r.status == Reading::no_quest) {
        forget_all(s);
        return;
    }
    // Replaces captured records too. With no list the reading's table is empty, so this also
    // clears the old one.
    s.table = r.table;
    if (r.status == Reading::no_list) {
        s.parts.clear();
        s.breaks.clear();
        return;
    }
    // Set even when no enemy is found, which tells an empty quest area from having nothing to
    // read.
    s.shown.valid = true;
    if (r.parts_tracked) {
        for (std::size_t k = 0; k < r.bits.size(); ++k)
            if (s.table[k].actor != 0)
                note_parts(s, s.table[k], r.bits[k], r.live[k], r.player_area);
    } else {
        // Old baselines would be out of date once tracking resumes; dropping them makes the next
        // sighting a first one. Queued breaks stay.
        s.parts.clear();
    }
    // Forget actors that left the table, so one that returns starts from a new baseline.
    std::erase_if(s.parts, [&s](const auto& entry) {
        return std::none_of(s.table.begin(), s.table.end(),
                            [&](const Tracked& t) { return t.actor == entry.first; });
    });
    // Sorting a copy by address keeps the displayed order steady when enemies change slots, and
    // leaves the table in slot order. If more than kShown qualify, the lowest addresses win.
    std::array<Tracked, kTableSize> ordered = s.table;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Tracked& a, const Tracked& b) { return a.actor < b.actor; });
    for (const Tracked& t : ordered) {
        if (s.shown.count == kShown) break;
        if (t.actor != 0 && fresh(t, now) && t.area == r.player_area)
            s.shown.enemies[s.shown.count++] = t;
    }
}

void clear() {
    State* const run = run_part_if_running<State>();
    if (run == nullptr) return;
    State& s = *run;
    std::lock_guard lock(s.mutex);
    forget_all(s);
}

void set_enabled(bool on) {
    // Must come before the clearing, because captures and refreshes recheck the switch under the
    // mutex. Turning it on clears as well, and the choice is kept even with no run.
    enabled_switch().store(on, std::memory_order_release);
    State* const run = run_part_if_running<State>();
    if (run == nullptr) return;
    State& s = *run;
    std::lock_guard lock(s.mutex);
    forget_all(s);
}

bool enabled() { return enabled_switch().load(std::memory_order_acquire); }

Snapshot snapshot() {
    State* const run = run_part_if_running<State>();
    if (run == nullptr) return {};
    State& s = *run;
    std::lock_guard lock(s.mutex);
    return s.shown;
}

std::vector<BreakEvent> take_breaks() {
    State* const run = run_part_if_running<State>();
    if (run == nullptr) return {};
    State& s = *run;
    std::lock_guard lock(s.mutex);
    std::vector<BreakEvent> taken;
    // The swap empties the queue, so each event is handed out once and the kMaxBreaks limit starts
    // afresh.
    taken.swap(s.breaks);
    return taken;
}

bool low_hp(const Tracked& enemy) {
    // The division rounds down: with maximum 1003 the limit is 250, so 250 is low and 251 is not.
    // Zero health is not low.
    return enemy.maximum != 0 && enemy.health != 0 && enemy.health <= enemy.maximum / 4;
}

std::array<Tracked, kTableSize> table() {
    State* const run = run_part_if_running<State>();
    if (run == nullptr) return {};
    State& s = *run;
    std::lock_guard lock(s.mutex);
    return s.table;
}

}  // namespace varnel::tq::monster_hp
