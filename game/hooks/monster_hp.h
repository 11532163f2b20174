#pragma once
// The large enemies of the player's area during a quest, for the health panel: `capture` sees
// the game's health stores, `refresh` rebuilds the table from the enemy list every frame and
// notes newly broken parts, `clear` runs at game load and at a quest change. One mutex guards
// the table, the shown snapshot, the part-break memory and the pending break events.

#include <array>
#include <cstdint>
#include <vector>

#include "game/hooks/monster_names.h"

namespace quorvex {
struct AllegrexContext;
struct AotFastView;
}  // namespace quorvex

namespace varnel::tq::monster_hp {

struct Buildup {
    std::uint32_t value = 0;  // negative build-ups stored as 0
    std::uint32_t threshold = 0;
    bool present = false;
};

// Poison, paralysis, sleep, stun.
constexpr std::size_t kBuildups = 4;

struct Tracked {
    std::uint32_t actor = 0;   // 0: free
    std::uint32_t health = 0;  // negative health stored as 0
    std::uint32_t maximum = 0;
    std::uint64_t time = 0;  // steady clock, nanoseconds
    std::uint32_t species = 0;
    std::uint32_t area = 0;
    std::array<Buildup, kBuildups> buildups{};
};

constexpr std::size_t kTableSize = 64;
constexpr std::size_t kShown = 8;
constexpr std::size_t kMaxBreaks = 64;

struct Snapshot {
    std::array<Tracked, kShown> enemies{};
    std::uint64_t count = 0;
    bool valid = false;  // a quest runs and the enemy list is readable
};

struct BreakEvent {
    std::uint32_t species = 0;
    std::uint32_t parts = 0;  // newly broken parts
};

// Hooks.
void capture(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
void refresh(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
void clear();

void set_enabled(bool on);
bool enabled();
Snapshot snapshot();
std::vector<BreakEvent> take_breaks();
bool low_hp(const Tracked& enemy);

// For tests: the capture table as it stands.
std::array<Tracked, kTableSize> table();

}  // namespace varnel::tq::monster_hp
