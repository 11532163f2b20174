// The timing probe's sampling entry point: translated code built for timing research calls it at
// chosen guest points; it records the game's objects into the probe's sample maps or prints a
// line of its own, throttled per object or per virtual second.

#include <bit>
#include <cmath>
#include <cstdio>

#include "game/hooks/guest_layout.h"
#include "game/hooks/timing_probe.h"
#include "game/hooks/timing_state.h"
#include "hle/kernel/kernel.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace varnel::tq {

namespace {

using timing::Probe;
using timing::probe;
using ull = unsigned long long;

using C = quorvex::AllegrexContext;
// A player object must cover this span before its fields are read. The farthest field is the
// four-byte float at 0x69C, and 1692 + 4 = 1696, so a read beyond it needs a larger span here.
constexpr std::uint32_t kPlayerSize = 1696;
// Lines allowed per virtual second, counted separately for each overlay point and for the moving
// player's extra lines.
constexpr std::uint64_t kLinesPerSecond = 64;
// Unlike the per-second budget this is a total: neither blend nor dump_samples sets the counter
// back to 0.
constexpr std::uint64_t kBlendLines = 4096;
// Virtual microseconds that must pass before an unchanged message slot or quest clock is printed
// again.
constexpr std::uint64_t kSlowLineUs = 500'000;
constexpr std::uint64_t kPlayerLineUs = 250'000;

// A point's place in this table is also the index of its line counter in overlay_lines, so a new
// entry needs a counter there and a longer loop in sample_action_timing.
constexpr std::uint32_t kOverlayPoints[5] = {0x09A675AC, 0x09A8CE54, 0x09A905F0, 0x09A9AA08,
                                             0x09A9C530};

// Guest reads for one sample; `covers` checks an object's whole span first.
struct Guest {
    // Only covers and u32_or_0 test the address. The plain loads leave that to the caller, so the
    // samplers check an object's span once and then read its fields.
    const quorvex::GuestMemory& m;
    bool covers(std::uint32_t a, std::uint32_t n) const { return m.contains(a, n); }
    std::uint8_t u8(std::uint32_t a) const { return m.load8(a); }
    std::uint16_t u16(std::uint32_t a) const { return m.load16(a); }
    std::uint32_t u32(std::uint32_t a) const { return m.load32(a); }
    std::int32_t s32(std::uint32_t a) const { return static_cast<std::int32_t>(m.load32(a)); }
    float f32(std::uint32_t a) const { return std::bit_cast<float>(m.load32(a)); }
    // For pointers that come from a register or a global and may not be readable; the caller sees
    // 0 instead of a failed load.
    std::uint32_t u32_or_0(std::uint32_t a) const { return covers(a, 4) ? u32(a) : 0; }
};

// Takes the register's bits as they are; no integer is converted to a float.
float fpr(const quorvex::AllegrexContext& c, unsigned i) {
    return std::bit_cast<float>(c.fpr_bits(i));
}

// The probe runs from code hooks, which are handed no kernel: the run's clock, 0 outside one.
std::uint64_t virtual_us() {
    const Kernel* k = RunningKernel::find();
    return k != nullptr ? k->now_us() : 0;
}
// Host time since the probe's start, cut from nanoseconds to whole microseconds and printed beside
// the virtual time so that the two can be compared.
std::uint64_t real_us() {
    return static_cast<std::uint64_t>((timing::now_ns() - probe().start_ns) / 1000);
}
// Gives 1 only while both settings are off, so a log line shows whether its two clocks were
// running under normal pacing.
unsigned paced() {
    const settings::Settings& s = settings::current();
    return s.unthrottled || s.fast_loading ? 0u : 1u;
}

// Prints one line for the player at an overlay point. Any other object is passed over silently,
// while a player whose span is not readable counts as invalid.
void overlay_action(Probe& p, const Guest& g, std::uint32_t point, std::size_t index,
                    const quorvex::AllegrexContext& c) {
    const auto& r = c.gpr;
    // The object sits in a different register at this one point; the other four have it in a0.
    const std::uint32_t object = point == 0x09A8CE54 ? r[C::kS0] : r[C::kA0];
    if (object != layout::player_actor) return;
    if (!g.covers(object, kPlayerSize)) {
        ++p.invalid;
        return;
    }
    const std::uint64_t second = virtual_us() / 1'000'000;
    // A new virtual second clears the counters of all the points at once, not just that of the
    // point being sampled.
    if (second != p.overlay_second) {
        p.overlay_second = second;
        p.overlay_lines = {};
    }
    // The count is compared before it grows, so values 0 to 63 print and the 65th call of the
    // second is the first to be dropped.
    if (p.overlay_lines[index]++ >= kLinesPerSecond) return;
    // Only three points have a register that leads to the handler word; at the other two the line
    // shows 0. The registers are unchecked, hence the guarded load.
    std::uint32_t handler = 0;
    if (point == 0x09A675AC) handler = g.u32_or_0(r[C::kV1]);
    if (point == 0x09A8CE54 || point == 0x09A9AA08) handler = g.u32_or_0(r[C::kV0]);
    std::printf(
        "[tq-overlay-action] point=0x%08x object=0x%08x state298=%u state299=%u field1e8=%u "
        "id=%u state1d5=%u handler=0x%08x caller=0x%08x argument=%u counter414=%u x=%.9g y=%.9g "
        "z=%.9g motion244=%.9g accel254=%.9g virtual_us=%llu\n",
        point, object, g.u8(object + 0x298), g.u8(object + 0x299), g.u8(object + 0x1E8),
        g.u16(object + 0x324), g.u8(object + 0x1D5), handler, r[C::kRa], r[C::kA1],
        g.u32(object + 0x414), g.f32(object + 0x200), g.f32(object + 0x204), g.f32(object + 0x208),
        g.f32(object + 0x244), g.f32(object + 0x254), ull(virtual_us()));
}

// Walks the object's 20 message slots and prints a slot when its watched fields change, or every
// half virtual second while it stays active and unchanged. Each slot is remembered by its guest
// address.
void message_slots(Probe& p, const Guest& g, const quorvex::AllegrexContext& c) {
    const std::uint32_t object = c.gpr[C::kA0];
    const std::uint32_t block = g.u32_or_0(layout::player_state_pointer);
    // The sizes reach past the last bytes read: 0x6AF1A is 438042, so the block needs 438043
    // bytes, and the object's last read is the byte at 0x10F8, which is 4344.
    if (!g.covers(object, 4347) || !g.covers(block, 438043)) {
        ++p.invalid;
        return;
    }
    const std::uint32_t queued = g.u8(object + 0x10F8);
    const std::uint32_t pause = g.u8(block + 0x6AF1A) != 0 ? 1 : 0;
    const std::uint64_t now = virtual_us();
    for (std::uint32_t slot = 0; slot < 20; ++slot) {
        // Slots are 36 bytes apart: the last one starts at 3624 + 19 * 36 = 4308 and ends at 4344,
        // just where the queued byte lies.
        const std::uint32_t at = object + 0xE28 + slot * 0x24;
        // A change in any of these seven values brings a line at once. The remaining, rate and
        // position values are left out on purpose of this comparison's result: they are printed
        // but cannot trigger a line themselves.
        const std::array<std::uint32_t, 7> fields = {
            g.u8(at), g.u8(at + 1), g.u8(at + 2), g.u8(at + 3), g.u32(at + 0x20), queued, pause};
        const bool active = fields[0] != 0;
        auto found = p.message_slots.find(at);
        if (found == p.message_slots.end()) {
            // A slot gets an entry only once it has been seen active. After that its entry stays,
            // so its turning inactive is a change of fields and is printed too.
            if (!active) continue;
            // The limit holds back new slots only; those already in the map go on being sampled. A
            // slot left out adds to the omitted count on every call that finds it active.
            if (p.message_slots.size() >= timing::kMessageSlots) {
                ++p.omitted;
                continue;
            }
            found = p.message_slots.emplace(at, timing::MessageSlot{}).first;
        }
        timing::MessageSlot& m = found->second;
        ++m.calls;
        // An unchanged inactive slot stays quiet for good. An unchanged active one last printed at
        // 1,000,000 us is skipped at 1,400,000 and printed again at 1,500,000.
        if (m.printed && m.fields == fields && (!active || now - m.last_line_us < kSlowLineUs))
            continue;
        std::printf(
            "[tq-message] point=0x%08x object=0x%08x slot=%u active=%u kind=%u phase=%u "
            "substate=%u remaining=%u rate=%.9g position=%.9g text=0x%08x queued=%u pause=%u "
            "calls=%llu virtual_us=%llu real_us=%llu paced=%u\n",
            0x08823A50u, at, slot, fields[0], fields[1], fields[2], fields[3], g.u16(at + 0x18),
            g.f32(at + 4), g.f32(at + 0x10), fields[4], queued, pause, ull(m.calls), ull(now),
            ull(real_us()), paced());
        // Stored only after a line, so the next comparison is with what the log last showed, not
        // with the previous call.
        m.fields = fields;
        m.last_line_us = now;
        m.printed = true;
        std::fflush(stdout);
    }
}

// Serves two points on the same object: one only ends fast navigation when the countdown starts,
// the other logs the countdown.
void quest_clock(Probe& p, const Guest& g, std::uint32_t point, const quorvex::AllegrexContext& c) {
    const std::uint32_t object = c.gpr[C::kA0];
    const std::uint32_t block = g.u32_or_0(layout::player_state_pointer);
    // Both spans end exactly after the farthest read: 0x678 + 4 is 1660 for the object, and 0x422
    // + 1 is 1059 for the block.
    if (!g.covers(object, 1660) || !g.covers(block, 1059)) {
        ++p.invalid;
        return;
    }
    const std::uint8_t pause = g.u8(block + 0x422);
    const std::int32_t remaining = g.s32(object + 0x10);
    const std::uint64_t now = virtual_us();
    if (point == 0x0886DFAC) {
        // Needs an unpaused game, a state byte of 2 and time left on the countdown. Clearing
        // navigation makes this happen once, so pacing changed later by someone else is not
        // overridden on the next call.
        if (p.navigation && pause == 0 && g.u8(block + 0x2E) == 2 && remaining > 0) {
            settings::Settings& s = settings::current();
            s.unthrottled = false;
            s.fast_loading = false;
            p.navigation = false;
            std::printf(
                "[tq-navigation] normal pacing restored at active countdown; virtual_us=%llu\n",
                ull(now));
            std::fflush(stdout);
        }
        return;
    }
    auto found = p.quest_clocks.find(object);
    if (found == p.quest_clocks.end()) {
        if (p.quest_clocks.size() >= timing::kQuestClocks) {
            ++p.omitted;
            return;
        }
        found = p.quest_clocks.emplace(object, timing::QuestClock{}).first;
    }
    timing::QuestClock& q = found->second;
    ++q.calls;
    // The countdown itself is not compared, since it would bring a line whenever it moved; only a
    // change of pause breaks the half-second interval.
    if (q.printed && q.pause == pause && now - q.last_line_us < kSlowLineUs) return;
    std::printf(
        "[tq-quest-clock] object=0x%08x remaining=%d secondary=%d pause=%u state=%u step=%u "
        "calls=%llu virtual_us=%llu real_us=%llu paced=%u\n",
        object, remaining, g.s32(object + 0x678), pause, g.u8(block + 0x2E), c.gpr[C::kA1],
        ull(q.calls), ull(now), ull(real_us()), paced());
    q.printed = true;
    q.pause = pause;
    q.last_line_us = now;
    std::fflush(stdout);
}

// Logs the player's state on three grounds: a first or changed state, a quarter of a virtual
// second since the last line, or movement within the per-second budget.
void player_state(Probe& p, const Guest& g, const quorvex::AllegrexContext& c) {
    const std::uint32_t object = c.gpr[C::kS1];
    if (object != layout::player_actor) return;
    if (!g.covers(object, kPlayerSize)) {
        ++p.invalid;
        return;
    }
    ++p.player_calls;
    const std::uint64_t now = virtual_us();
    const bool moving =
        g.f32(object + 0x240) != 0 || g.f32(object + 0x244) != 0 || g.f32(object + 0x248) != 0;
    // These three values are the state whose change forces a line; the same tuple then supplies
    // the first values printed.
    const std::tuple<std::uint16_t, std::uint8_t, std::uint8_t> key{
        g.u16(object + 0x324), g.u8(object + 0x1D5), g.u8(object + 0x299)};
    if (now / 1'000'000 != p.player_second) {
        p.player_second = now / 1'000'000;
        p.player_moving_lines = 0;
    }
    bool print =
        !p.player_printed || key != p.player_last || now - p.player_last_us >= kPlayerLineUs;
    // Only lines that movement alone brings use up the budget, so a state change is still printed
    // after 64 such lines in the same second.
    if (!print && moving && p.player_moving_lines < kLinesPerSecond) {
        ++p.player_moving_lines;
        print = true;
    }
    if (!print) return;
    // The object's first word is taken as the address of a table of 16 words, 64 bytes in all. If
    // that span is not readable, the state line goes on with callback32 as 0.
    const std::uint32_t table = g.u32(object);
    const bool table_ok = g.covers(table, 64);
    // The table can be printed only along with the first state line, because player_printed is set
    // below whether or not the table was readable.
    if (!p.player_printed && table_ok) {
        std::printf("[tq-player-vtable] object=0x%08x table=0x%08x", object, table);
        for (std::uint32_t i = 0; i < 16; ++i)
            std::printf(" slot%u=0x%08x", i * 4, g.u32(table + 4 * i));
        std::printf("\n");
    }
    std::printf(
        "[tq-player-state] object=0x%08x id=%u state1d5=%u state299=%u callback32=0x%08x "
        "counter414=%u animation_frame=%.9g stored_rate=%.9g x=%.9g y=%.9g z=%.9g "
        "motion240=%.9g motion244=%.9g motion248=%.9g accel250=%.9g accel254=%.9g "
        "accel258=%.9g calls=%llu virtual_us=%llu\n",
        object, std::get<0>(key), std::get<1>(key), std::get<2>(key),
        table_ok ? g.u32(table + 0x20) : 0u, g.u32(object + 0x414), g.f32(object + 0x90),
        g.f32(object + 0x94), g.f32(object + 0x200), g.f32(object + 0x204), g.f32(object + 0x208),
        g.f32(object + 0x240), g.f32(object + 0x244), g.f32(object + 0x248), g.f32(object + 0x250),
        g.f32(object + 0x254), g.f32(object + 0x258), ull(p.player_calls), ull(now));
    // All three are written only after a printed line, so both the key and the quarter second are
    // measured from that line.
    p.player_printed = true;
    p.player_last = key;
    p.player_last_us = now;
}

// Keeps the first and last value seen at each point, both as stored in memory and as held in a
// register; nothing is printed until dump_samples.
void ui_point(Probe& p, const Guest& g, std::uint32_t point, const quorvex::AllegrexContext& c) {
    const std::uint32_t base = g.u32_or_0(0x08A632C0);
    const std::uint32_t at = base + 0x00F7A554;
    // The largest base allowed is the one whose sum is still 32 bits: 0xFF085AAB + 0x00F7A554 =
    // 0xFFFFFFFF. One more would wrap to address 0, so the sum is used only after this test.
    if (base > 0xFF085AAB || !g.covers(at, 4)) {
        ++p.invalid;
        return;
    }
    const std::uint32_t raw = g.u32(at);
    const std::uint32_t effective = point == 0x08841B5C ? c.gpr[C::kV0] : c.gpr[C::kV1];
    // The first call at a point creates its entry. No limit is needed, since only three points are
    // sent here.
    timing::UiPoint& u = p.ui_points[point];
    if (u.calls++ == 0) {
        u.raw_first = raw;
        u.effective_first = effective;
    }
    u.raw_last = raw;
    u.effective_last = effective;
}

void fade(Probe& p, const Guest& g, std::uint32_t point, const quorvex::AllegrexContext& c) {
    const std::uint32_t object = point == 0x0884D754 ? c.gpr[C::kA0] : c.gpr[C::kS1];
    if (!g.covers(object, 48)) {
        ++p.invalid;
        return;
    }
    const std::uint32_t elapsed = g.u16(object + 0x26);
    const std::uint32_t duration = g.u16(object + 0x24);
    // At the other two points only the ends of a fade are printed: with a duration of 30, at
    // elapsed 0, 1, 29 and 30. Point 0x0884D754 prints on each call.
    if (point != 0x0884D754 && elapsed > 1 && elapsed + 1 != duration && elapsed != duration)
        return;
    std::printf(
        "[tq-fade] point=0x%08x object=0x%08x state=%u elapsed=%u duration=%u requested=%u "
        "virtual_us=%llu\n",
        point, object, g.u32(object + 0x1C), elapsed, duration, c.gpr[C::kA1], ull(virtual_us()));
}

// The channel and the requested value come from different registers at 0x0886401C; the other
// points print requested as 0.
void blend(Probe& p, const Guest& g, std::uint32_t point, const quorvex::AllegrexContext& c) {
    const std::uint32_t channel = point == 0x0886401C ? c.gpr[C::kA1] : c.gpr[C::kS1];
    if (!g.covers(channel, 64) || !g.covers(c.gpr[C::kA0], 64)) {
        ++p.invalid;
        return;
    }
    if (p.blend_lines >= kBlendLines) return;
    ++p.blend_lines;
    std::printf(
        "[tq-blend] point=0x%08x parent=0x%08x channel=0x%08x remaining=%u requested=%u "
        "weight=%.9g increment=%.9g virtual_us=%llu\n",
        point, c.gpr[C::kS5], channel, g.u32(channel + 0x30),
        point == 0x0886401C ? c.gpr[C::kS1] : 0u, g.f32(channel + 0x34), g.f32(channel + 0x24),
        ull(virtual_us()));
}

// Counts, for each pair of caller and channel, how often a time falls into two differently built
// intervals, so that dump_samples can show the two counts side by side.
void event_window(Probe& p, const Guest& g, const quorvex::AllegrexContext& c) {
    const std::uint32_t channel = c.gpr[C::kV1];
    if (!g.covers(channel, 64)) {
        ++p.invalid;
        return;
    }
    const auto key = std::make_pair(c.gpr[C::kRa], channel);
    auto found = p.event_windows.find(key);
    if (found == p.event_windows.end()) {
        if (p.event_windows.size() >= timing::kEventWindows) {
            ++p.omitted;
            return;
        }
        found = p.event_windows.emplace(key, timing::EventWindow{}).first;
    }
    timing::EventWindow& w = found->second;
    ++w.calls;
    const float f0 = fpr(c, 0), f3 = fpr(c, 3), f12 = fpr(c, 12);
    // Added before the tests below, so the printed range also covers calls that are not
    // comparable.
    w.effective.add(f0);
    const float start = g.f32(channel + 0x14), limit = g.f32(channel + 0x1C);
    const bool flag_clear = g.covers(c.gpr[C::kA0] + 0x3E, 1) && g.u8(c.gpr[C::kA0] + 0x3E) == 0;
    // NaN and infinities would make the comparisons below meaningless, and with f0 at or below 0
    // the first interval would be empty. Such calls still count in calls, but not in comparable.
    if (!std::isfinite(f3) || !std::isfinite(f0) || !std::isfinite(f12) || !std::isfinite(start) ||
        !std::isfinite(limit) || f0 <= 0 || !flag_clear)
        return;
    const float end = start + f3;
    if (limit < end) return;
    ++w.comparable;
    // Both intervals begin at f3; the first ends at f0 + f3, the second at start + f3. With f0 =
    // 0.5, f3 = 10, start = 1 and f12 = 10.7, the first ends at 10.5 and misses, while the second
    // ends at 11 and hits.
    if (f3 <= f12 && f12 < f0 + f3) ++w.interval_hits;
    if (f3 <= f12 && f12 < end) ++w.original_interval_hits;
}

void input(Probe& p, const Guest& g, const quorvex::AllegrexContext& c) {
    const std::uint32_t object = c.gpr[C::kS0];
    if (!g.covers(object, 24)) {
        ++p.invalid;
        return;
    }
    const std::uint32_t pressed = g.u32(0x08A62D8C), released = g.u32(0x08A62D90),
                        repeat = g.u32(0x08A62D94);
    // Held buttons alone bring no line; there must be a press, a release or a repeat.
    if (pressed == 0 && released == 0 && repeat == 0) return;
    std::printf(
        "[tq-input] object=0x%08x held=0x%08x pressed=0x%08x released=0x%08x repeat=0x%08x "
        "counter=%u virtual_us=%llu\n",
        object, g.u32(0x08A62D88), pressed, released, repeat, g.u8(object + 0x14),
        ull(virtual_us()));
}

// Gathers first and last values and ranges for each combination of actor, channel and point, for
// dump_samples to print.
void action(Probe& p, const Guest& g, std::uint32_t point, const quorvex::AllegrexContext& c) {
    const auto& r = c.gpr;
    std::uint32_t actor = 0, channel = 0;
    switch (point) {
    case 0x08863D00:
        // The channel lies 0x80 bytes into the actor here, so the actor is found by stepping back
        // from it.
        actor = r[C::kS1] - 0x80;
        channel = r[C::kS1];
        break;
    case 0x088638C8:
    case 0x0886399C:
        actor = r[C::kS5] - 0x80;
        channel = r[C::kS1];
        break;
    case 0x0886EAC8: actor = r[C::kS2]; break;
    case 0x088D5E30:
    case 0x088D5ED4:
        actor = r[C::kS1];
        channel = r[C::kS0];
        break;
    // Points not listed end here without being counted as invalid, which lets sample_action_timing
    // send its leftovers to this function.
    default: return;
    }
    const bool clock = point == 0x0886EAC8;
    // The clock point has no channel and reads the actor only up to 0x678 + 4 = 1660. The other
    // points read up to 0x54 + 4 = 88 bytes of the channel.
    if (!g.covers(actor, clock ? 1660 : kPlayerSize) || (!clock && !g.covers(channel, 88))) {
        ++p.invalid;
        return;
    }
    // The order must match the names dump_samples gives the key's parts: channel, caller, object,
    // point. The caller is always 0 here.
    const timing::ActionKey key{clock ? 0 : channel, 0, actor, point};
    auto found = p.actions.find(key);
    if (found == p.actions.end()) {
        if (p.actions.size() >= timing::kActions) {
            ++p.omitted;
            return;
        }
        found = p.actions.emplace(key, timing::ActionSample{}).first;
    }
    timing::ActionSample& a = found->second;
    const std::int32_t i10 = g.s32(actor + 0x10), i678 = g.s32(actor + 0x678);
    if (a.calls++ == 0) {
        a.int10_first = i10;
        a.int678_first = i678;
    }
    a.int10_last = i10;
    a.int678_last = i678;
    // Must leave before the reads below, because channel is 0 at this point and was not checked.
    if (clock) {
        a.arg = r[C::kA1];
        return;
    }
    a.arg = channel;
    a.actor69c.add(g.f32(actor + 0x69C));
    // The register differs by point. The two points that match neither test leave this range
    // empty, and it is printed as 0.
    if (point == 0x08863D00) a.effective.add(fpr(c, 0));
    if (point == 0x088638C8 || point == 0x0886399C) a.effective.add(fpr(c, 1));
    a.float54.add(g.f32(channel + 0x54));
    a.id = g.u16(actor + 0x324);
    const float f14 = g.f32(channel + 0x14);
    // A value that is not finite is skipped altogether, so float14_last keeps the last finite one.
    if (std::isfinite(f14)) {
        a.float14.add(f14);
        a.float14_last = f14;
    }
}

}  // namespace

// Sends each point to its sampler; without a runtime there is no memory to read and nothing
// happens.
void sample_action_timing(std::uint32_t point, const quorvex::AllegrexContext& context) {
    Probe& p = probe();
    if (p.runtime == nullptr) return;
    const Guest g{p.runtime->memory()};
    for (std::size_t i = 0; i < 5; ++i)
        if (point == kOverlayPoints[i]) {
            if (p.player_state) overlay_action(p, g, point, i, context);
            return;
        }
    if (point == 0x08823A50) return message_slots(p, g, context);
    if (point == 0x0886DFAC || point == 0x0886DFF8) return quest_clock(p, g, point, context);
    // The message and quest clock points have been handled above, so this setting drops everything
    // else but these two.
    if (p.quest_messages_only && point != 0x088D5E30 && point != 0x08864370) return;
    switch (point) {
    // The one point with two samplers: the player's log line is optional, while the action sample
    // is taken either way.
    case 0x088D5E30:
        if (p.player_state) player_state(p, g, context);
        return action(p, g, point, context);
    case 0x0883B72C:
    case 0x08841B5C:
    case 0x088F6000: return ui_point(p, g, point, context);
    case 0x0884D348:
    case 0x0884D418:
    case 0x0884D754: return fade(p, g, point, context);
    case 0x08863894:
    case 0x088638BC:
    case 0x0886401C: return blend(p, g, point, context);
    case 0x08864370: return event_window(p, g, context);
    case 0x088693D8: return input(p, g, context);
    default: return action(p, g, point, context);
    }
}

namespace timing {

// Prints the gathered maps and empties them, so each dump covers the time since the previous one.
// Message slots and quest clocks keep their entries, as their lines are printed while sampling.
void dump_samples() {
    Probe& p = probe();
    // An empty range has no minimum or maximum yet, so it is shown as 0; a 0 in the log can
    // therefore mean no samples.
    const auto lo = [](const Range& r) { return r.any ? r.min : 0.0f; };
    const auto hi = [](const Range& r) { return r.any ? r.max : 0.0f; };
    for (const auto& [key, w] : p.event_windows)
        std::printf(
            "[tq-event-window] caller=0x%08x channel=0x%08x calls=%llu effective_min=%.9g "
            "effective_max=%.9g comparable=%llu interval_hits=%llu original_interval_hits=%llu\n",
            key.first, key.second, ull(w.calls), lo(w.effective), hi(w.effective),
            ull(w.comparable), ull(w.interval_hits), ull(w.original_interval_hits));
    p.event_windows.clear();
    for (const auto& [point, u] : p.ui_points)
        std::printf(
            "[tq-ui] point=0x%08x calls=%llu raw_first=%u raw_last=%u effective_first=%u "
            "effective_last=%u\n",
            point, ull(u.calls), u.raw_first, u.raw_last, u.effective_first, u.effective_last);
    p.ui_points.clear();
    for (const auto& [key, a] : p.actions) {
        const auto [channel, caller, object, point] = key;
        std::printf(
            "[tq-action] point=0x%08x object=0x%08x caller=0x%08x channel=0x%08x calls=%llu "
            "arg=%u id=%u int10_first=%d int10_last=%d int678_first=%d int678_last=%d "
            "float14_min=%.6g float14_max=%.6g float14_last=%.6g actor69c_min=%.6g "
            "actor69c_max=%.6g float54_min=%.6g float54_max=%.6g effective_min=%.6g "
            "effective_max=%.6g\n",
            point, object, caller, channel, ull(a.calls), a.arg, a.id, a.int10_first, a.int10_last,
            a.int678_first, a.int678_last, lo(a.float14), hi(a.float14), a.float14_last,
            lo(a.actor69c), hi(a.actor69c), lo(a.float54), hi(a.float54), lo(a.effective),
            hi(a.effective));
    }
    // These totals also include message slots and quest clocks that were omitted or invalid, not
    // just actions.
    if (p.omitted != 0 || p.invalid != 0)
        std::printf("[tq-action-limit] omitted=%llu invalid=%llu\n", ull(p.omitted),
                    ull(p.invalid));
    p.actions.clear();
    p.omitted = p.invalid = 0;
}

}  // namespace timing

}  // namespace varnel::tq
