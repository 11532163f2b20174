#pragma once
// The state the timing probe and its sampling entry point share for one run: the probe's runtime
// and flags, the sample maps that the once-a-second summary prints and empties, and the sampler's
// own counters. Main thread only, no lock.

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

namespace quorvex {
class Runtime;
}

namespace varnel::tq::timing {

// The lowest and highest finite value seen; non-finite values are ignored.
struct Range {
    float min = 0, max = 0;
    bool any = false;
    void add(float v) {
        if (!std::isfinite(v)) return;
        if (!any) {
            min = max = v;
            any = true;
            return;
        }
        min = std::min(min, v);
        max = std::max(max, v);
    }
};

struct ActionSample {
    std::uint64_t calls = 0;
    std::int32_t int10_first = 0, int10_last = 0, int678_first = 0, int678_last = 0;
    std::uint32_t arg = 0;
    std::uint16_t id = 0;
    Range float14;
    float float14_last = 0;
    Range actor69c, float54, effective;
};
// (channel or 0, caller, object, point)
using ActionKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

struct EventWindow {
    std::uint64_t calls = 0;
    Range effective;
    std::uint64_t comparable = 0, interval_hits = 0, original_interval_hits = 0;
};

struct UiPoint {
    std::uint64_t calls = 0;
    std::uint32_t raw_first = 0, raw_last = 0, effective_first = 0, effective_last = 0;
};

struct QuestClock {
    std::uint64_t calls = 0;
    std::uint64_t last_line_us = 0;
    std::uint8_t pause = 0;
    bool printed = false;
};

struct MessageSlot {
    std::uint64_t calls = 0;
    std::uint64_t last_line_us = 0;
    std::array<std::uint32_t, 7> fields{};
    bool printed = false;
};

inline constexpr std::size_t kActions = 32, kEventWindows = 64, kQuestClocks = 64,
                             kMessageSlots = 160;

struct Probe {
    bool installed = false;
    quorvex::Runtime* runtime = nullptr;  // set only when the action signature matched
    bool navigation = false;
    bool quest_messages_only = false;
    bool player_state = false;
    std::int64_t start_ns = 0;
    std::uint64_t omitted = 0;
    std::uint64_t invalid = 0;
    std::uint64_t blend_lines = 0;

    std::map<ActionKey, ActionSample> actions;
    std::map<std::pair<std::uint32_t, std::uint32_t>, EventWindow> event_windows;
    std::map<std::uint32_t, UiPoint> ui_points;
    std::map<std::uint32_t, QuestClock> quest_clocks;
    std::map<std::uint32_t, MessageSlot> message_slots;

    // The player-state sample.
    std::uint64_t player_calls = 0;
    std::uint64_t player_last_us = 0;
    std::tuple<std::uint16_t, std::uint8_t, std::uint8_t> player_last{};
    bool player_printed = false;
    std::uint64_t player_second = 0;
    std::uint64_t player_moving_lines = 0;

    // The overlay player actions: lines per point in the current virtual second.
    std::array<std::uint64_t, 5> overlay_lines{};
    std::uint64_t overlay_second = 0;
};

// The current run's probe (a part of its game run).
Probe& probe();
std::int64_t now_ns();

// Prints the sample maps after a summary and empties those emptied per summary.
void dump_samples();

}  // namespace varnel::tq::timing
