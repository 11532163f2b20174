/*
 * Applies the cheats by changing guest registers at hooked addresses, so that the game's own code
 * then works with the changed values. cheat_hook checks the flags, the executable, the player data
 * and the loaded overlay, then passes the call to box_deposit or to dispatch, which picks the
 * action by address. The flags are process-wide, while counters, crafting marks and the support
 * result belong to one run. initialize_cheats must run for a run before its hooks act, since
 * hooks_supported starts false. The two decision functions return an answer to their caller and
 * leave guest memory and registers alone.
 */
#include "game/hooks/cheats.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>

#include "game/hooks/game_run.h"
#include "game/hooks/guest_layout.h"
#include "game/hooks/hook_conventions.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"

namespace varnel::tq {

namespace {

using C = quorvex::AllegrexContext;

// Also the upper bound by which player_data_valid tells real player data from other memory.
constexpr std::uint32_t kMaxMoney = 9'999'999;
// Offsets from the player data, both inclusive: 0x43C7 - 0x3428 + 1 is 4000 bytes, or 1000 slots
// of four bytes.
constexpr std::uint32_t kBoxStart = 0x3428;
constexpr std::uint32_t kBoxEnd = 0x43C7;
// Address of one byte within a 24-byte table entry, indexed by item id; box_deposit refuses ids
// whose byte is 0xFF.
constexpr std::uint32_t kItemTable = 0x0899D2BB;
constexpr std::uint32_t kHealth = layout::player_health;
constexpr std::uint32_t kHealthCopy = 0x090B399C;
constexpr std::uint32_t kMaxHealth = 0x090B399E;
constexpr std::uint32_t kStamina = 0x090B3ADA;
constexpr std::uint32_t kMaxStamina = 0x090B3BAE;
constexpr std::uint32_t kHeldButtons = 0x08A62D88;
constexpr std::uint32_t kNewButtons = 0x08A62D8C;
constexpr std::uint32_t kButtonL = 0x0100, kButtonR = 0x0200;
// Hook addresses from here up lie in overlay memory, where the code present depends on which
// overlay is loaded.
constexpr std::uint32_t kOverlaySites = 0x09A5F300;

// Each value indexes Cheats::events, so event_kinds must stay last to give the array its size.
enum Event : std::size_t {
    health_event,
    stamina_event,
    one_hit_event,
    money_event,
    box_event,
    craft_event,
    quest_event,
    event_kinds
};

// The cheats the user switched on, which hold from one run to the next.
std::atomic<std::uint32_t>& cheat_flags() {
    // Process-wide: the user's choice, as process-wide as the settings.
    static std::atomic<std::uint32_t> flags{0};
    return flags;
}

// What this run's executable and hooks did: whether the hooks fit it, the crafting done for free
// (which blocks crafting until a restart once the cheat is off) and the events' counts.
struct Cheats {
    bool hooks_supported = false;
    // Set when a free-craft hook acts. set_cheats turns it into craft_blocked once the cheat goes
    // off, so switching the cheat on and off without crafting blocks nothing.
    std::atomic<bool> free_craft_used{false};
    std::atomic<bool> craft_blocked{false};
    bool state_logged = false;
    std::array<RareEvent, event_kinds> events;
};

Cheats& state() { return run_part<Cheats>(); }

// Each entry gives an address and the instruction expected there. The hooks compare these with
// guest memory before they act, so a register is not changed under different code.
constexpr std::array<CodeWord, 1> stamina_word = {
    {{0x09A6A2D0, 0x27BDFFF0, "addiu sp, sp, -0x10"}}};
constexpr std::array<CodeWord, 1> hit_word = {{layout::quest_hit_branch}};
constexpr std::array<CodeWord, 1> health_store_word = {{layout::actor_health_store}};
constexpr std::array<CodeWord, 1> one_hit_word = {{layout::target_health_store}};
constexpr std::array<CodeWord, 3> quest_clear_words = {{
    {0x0886E838, 0x00804021, "addu t0, a0, zero"},
    {0x0886E978, 0x3C03089D, "lui v1, 0x089D"},
    {0x0886E9E8, 0xA064002E, "sb a0, 0x2E(v1)"},
}};

// The index is the flag bit, and the names must equal those that save_cheat_preferences writes, or
// a saved cheat would not load again.
constexpr const char* keys[] = {"health",     "stamina",    "one_hit",       "money",
                                "box_stacks", "free_craft", "quest_complete"};

// Prints only when the event's counter returns a nonzero count, which keeps a hook that fires
// often from flooding the output.
void log_event(Event kind, const char* name, std::uint32_t object, int before, int after) {
    const std::uint64_t count = state().events[kind].note();
    if (count == 0) return;
    std::printf("[tq-cheats] %s object=0x%08x before=%d after=%d events=%llu\n", name, object,
                before, after, static_cast<unsigned long long>(count));
    std::fflush(stdout);
}

// The pointer is checked first because the load depends on it. A money value above 9,999,999 means
// the address does not hold usable player data yet.
bool player_data_valid(const quorvex::AotFastView& view, std::uint32_t data) {
    return pointer_ok(data, kPlayerDataBound) &&
           view.aot_load32(data + layout::player_money) <= kMaxMoney;
}

// Requires a maximum health from 1 to 150 and a current health from 1 to that maximum. A player at
// zero health therefore counts as absent and is not refilled back to life.
bool player_present(const quorvex::AotFastView& view) {
    const std::uint16_t maximum = view.aot_load16(kMaxHealth);
    const std::uint16_t health = view.aot_load16(kHealth);
    return maximum >= 1 && maximum <= 150 && health != 0 && health <= maximum;
}

// Accepts only the first byte of a four-byte slot: data + 0x342C passes and data + 0x342E does
// not. The lower bound is tested before the subtraction, which would wrap below it.
bool box_slot(std::uint32_t data, bool valid, std::uint32_t address) {
    const std::uint32_t start = data + kBoxStart;
    return valid && address >= start && address <= data + kBoxEnd && (address - start) % 4 == 0;
}

// Reads the low half of a register as signed, so 0xFFF6 becomes -10. Damage and costs arrive as
// such negative amounts.
std::int16_t low16(std::uint32_t value) { return static_cast<std::int16_t>(value & 0xFFFF); }

// Writes guest memory directly and only ever raises a value to its maximum. Refilling stamina also
// needs player_present, which looks at health.
void refill(const quorvex::AotFastView& view, std::uint32_t flags) {
    if (!player_present(view)) return;
    if (flags & cheat_bits::health) {
        const std::uint16_t maximum = view.aot_load16(kMaxHealth);
        const std::uint16_t health = view.aot_load16(kHealth);
        if (health < maximum) {
            // Both health fields get the same value, so that the copy does not lag behind the
            // refill.
            view.aot_store16(kHealth, maximum);
            view.aot_store16(kHealthCopy, maximum);
            log_event(health_event, "health-refill", layout::player_actor, health, maximum);
        }
    }
    if (flags & cheat_bits::stamina) {
        const std::uint16_t maximum = view.aot_load16(kMaxStamina);
        const std::uint16_t stamina = view.aot_load16(kStamina);
        // A maximum outside 1 to 450 is taken as unusable data, and stamina is left alone.
        if (maximum >= 1 && maximum <= 450 && stamina < maximum) {
            view.aot_store16(kStamina, maximum);
            log_event(stamina_event, "stamina-refill", layout::player_actor, stamina, maximum);
        }
    }
}

// Handles a count about to be stored at address, with reg holding the new count. The slot's item
// id is the halfword just before it, hence address - 2.
void box_deposit(quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
                 std::uint32_t flags, bool in_smithy, std::uint32_t data, bool valid,
                 std::uint32_t address, unsigned reg) {
    if (!(flags & cheat_bits::box_stacks) || !in_smithy) return;
    const std::uint32_t slot = address - 2;
    if (!box_slot(data, valid, slot)) return;
    const std::uint16_t id = view.aot_load16(slot);
    const auto count = static_cast<std::int16_t>(view.aot_load16(address));
    const std::int16_t fresh = low16(context.gpr[reg]);
    // Only a growing count from 1 to 99 is changed. With 5 in the slot, a new count of 8 becomes
    // 99, while 3 is a withdrawal and stays 3.
    if (id < 1 || id > 2047 || view.aot_load8(kItemTable + 24u * id) == 0xFF || fresh <= count ||
        fresh < 1 || fresh > 99)
        return;
    context.set_gpr(reg, 99);
    log_event(box_event, "box-deposit", slot, fresh, 99);
}

// The three sites keep the same facts in different registers: the slot comes from T0 - 2 or A0,
// and the count to change is in S0 or V0. V1 must hold 99, and the slot's id must equal the
// nonzero item id in S1.
void box_stack(quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
               std::uint32_t site, std::uint32_t data, bool valid) {
    if (!valid || context.gpr[C::kV1] != 99) return;
    const std::uint32_t slot = site == 0x08853B84 ? context.gpr[C::kT0] - 2 : context.gpr[C::kA0];
    if (!box_slot(data, valid, slot)) return;
    if (view.aot_load16(slot) != (context.gpr[C::kS1] & 0xFFFF) || context.gpr[C::kS1] == 0) return;
    const unsigned reg = site == 0x08853C44 ? C::kS0 : C::kV0;
    const std::int16_t fresh = low16(context.gpr[reg]);
    if (fresh < 1 || fresh > 99 || low16(context.gpr[C::kS0]) <= 0) return;
    context.set_gpr(reg, 99);
    log_event(box_event, "box-stack", slot, fresh, 99);
}

// Each case rechecks the registers it relies on, because the game reaches the same address for
// other objects and purposes. A case that does not apply returns without changing anything.
void dispatch(std::uint32_t site, quorvex::AllegrexContext& context,
              const quorvex::AotFastView& view, std::uint32_t flags, bool in_smithy,
              std::uint32_t data, bool valid) {
    Cheats& c = state();
    auto& r = context.gpr;
    switch (site) {
    case 0x0884FBBC:
        // Money takes precedence: A2 becomes the maximum and A1 zero. Free crafting reaches its
        // branch only if the money branch did not apply, and only for two known return addresses,
        // so other payments keep their price.
        if ((flags & cheat_bits::money) && valid && r[C::kA0] == data) {
            context.set_gpr(C::kA2, kMaxMoney);
            context.set_gpr(C::kA1, 0);
            log_event(money_event, "max-money", r[C::kA0], 0, static_cast<int>(kMaxMoney));
        } else if ((flags & cheat_bits::free_craft) && in_smithy && r[C::kA0] == data &&
                   (r[C::kRa] == 0x09AA5B5C || r[C::kRa] == 0x09AA83C4)) {
            context.set_gpr(C::kA1, 0);
            c.free_craft_used.store(true);
        }
        return;
    case 0x08853B84:
    case 0x08853BF4:
    case 0x08853C44:
        if (flags & cheat_bits::box_stacks) box_stack(context, view, site, data, valid);
        return;
    case 0x0885E214: {
        if (!(flags & cheat_bits::free_craft) || !in_smithy) return;
        const std::uint32_t sp = r[C::kSp];
        // The stack pointer is checked before the saved return address is read through it. That
        // address limits the change to three callers.
        if (!pointer_ok(sp, kStackSlot2CBound)) return;
        const std::uint32_t caller = view.aot_load32(sp + 0x2C);
        if (caller != 0x09AA27D8 && caller != 0x09AA2C60 && caller != 0x09AA7454) return;
        const std::uint32_t old = r[C::kV0];
        // Only results 1 and 2 are turned into 2; a 0 or any other value passes through unchanged.
        if (old != 1 && old != 2) return;
        context.set_gpr(C::kV0, 2);
        c.free_craft_used.store(true);
        log_event(craft_event, "free-crafting-visible-recipe", site, static_cast<int>(old), 2);
        return;
    }
    case 0x088D5E30:
        // This routine also runs for other actors, and the money write and refill must happen for
        // the player alone.
        if (r[C::kS1] != layout::player_actor) return;
        if (flags & cheat_bits::money) {
            if (!c.state_logged) {
                c.state_logged = true;
                std::printf("[tq-cheats] player-state data=0x%08x valid=%u\n",
                            view.aot_load32(layout::player_state_pointer), valid ? 1u : 0u);
                std::fflush(stdout);
            }
            if (valid) view.aot_store32(data + layout::player_money, kMaxMoney);
        }
        refill(view, flags);
        return;
    case 0x088D6594:
        if (!(flags & cheat_bits::health) || r[C::kA0] != layout::player_actor ||
            !player_present(view))
            return;
        refill(view, cheat_bits::health);
        // Only a negative change is cancelled, so healing still works: an A1 of 0xFFF6, or -10,
        // becomes 0, while +10 stays.
        if (low16(r[C::kA1]) < 0) {
            const int before = low16(r[C::kA1]);
            context.set_gpr(C::kA1, 0);
            log_event(health_event, "health-delta-blocked", layout::player_actor, before, 0);
        }
        return;
    case 0x09A6A2D0:
        if (!(flags & cheat_bits::stamina) || !code_matches(view, stamina_word) ||
            r[C::kA0] != layout::player_actor || !player_present(view))
            return;
        refill(view, cheat_bits::stamina);
        // As with health, a cost is negative and becomes 0, while a recovery keeps its value.
        if (low16(r[C::kA1]) < 0) {
            const int before = low16(r[C::kA1]);
            context.set_gpr(C::kA1, 0);
            log_event(stamina_event, "stamina-cost-blocked", layout::player_actor, before, 0);
        }
        return;
    case 0x09A6B154:
        if (!(flags & cheat_bits::health) || !code_matches(view, hit_word) ||
            r[C::kA0] != layout::player_actor || !player_present(view))
            return;
        context.set_gpr(C::kV1, 0);
        log_event(health_event, "incoming-hit-blocked", layout::player_actor, 1, 0);
        return;
    case 0x09A85BAC: {
        if (!(flags & cheat_bits::health) || !code_matches(view, health_store_word) ||
            r[C::kS0] != layout::player_actor || !player_present(view))
            return;
        const std::uint16_t maximum = view.aot_load16(kMaxHealth);
        // Raises a value about to be stored to the maximum; one already at or above it is kept.
        if (low16(r[C::kV0]) < static_cast<std::int32_t>(maximum)) context.set_gpr(C::kV0, maximum);
        return;
    }
    case 0x09AC7AD4: {
        const std::uint32_t target = r[C::kS5];
        if (!(flags & cheat_bits::one_hit) || !code_matches(view, one_hit_word) ||
            target == layout::player_actor || !pointer_ok(target, kObjectBound))
            return;
        const auto health =
            static_cast<std::int16_t>(view.aot_load16(target + layout::actor_health));
        // Acts only when the stored value would lower a living target's health. With 300 health, a
        // V0 of 260 becomes 0, but 300 or more is not a hit and stays.
        if (health < 1 || low16(r[C::kV0]) >= health) return;
        context.set_gpr(C::kV0, 0);
        log_event(one_hit_event, "one-hit-kill", target, health, 0);
        return;
    }
    case 0x09AA4A4C: {
        if (!(flags & cheat_bits::free_craft) || !in_smithy) return;
        const std::uint32_t sp = r[C::kSp];
        // One caller is left out by its return address on the stack and gets the game's own
        // result; the others get 1.
        if (!pointer_ok(sp, kStackSlot0CBound) || view.aot_load32(sp + 0x0C) == 0x09AA77B8) return;
        context.set_gpr(C::kV0, 1);
        c.free_craft_used.store(true);
        log_event(craft_event, "free-crafting-quantity", site, 0, 1);
        return;
    }
    case 0x09AA5D90:
        // The caller that returns to 0x09AA85A4 keeps its A1; for the others A1 becomes 0 and the
        // run is marked as having crafted for free.
        if (!(flags & cheat_bits::free_craft) || !in_smithy || r[C::kRa] == 0x09AA85A4) return;
        context.set_gpr(C::kA1, 0);
        c.free_craft_used.store(true);
        log_event(craft_event, "free-crafting", site, 0, 1);
        return;
    default: return;
    }
}

}  // namespace

std::uint32_t cheats() { return cheat_flags().load(); }

void set_cheats(std::uint32_t flags) {
    // Drops bits that no cheat uses, so they cannot make cheat_hook miss its early exit on zero
    // flags.
    flags &= cheat_bits::all;
    // The exchange returns the former flags in one step, which shows whether this call is the one
    // that turned free crafting off.
    const std::uint32_t old = cheat_flags().exchange(flags);
    Cheats* const c = run_part_if_running<Cheats>();
    if (c != nullptr && (old & cheat_bits::free_craft) && !(flags & cheat_bits::free_craft) &&
        c->free_craft_used.load())
        c->craft_blocked.store(true);
    std::printf(
        "[tq-cheats] health=%u stamina=%u one-hit=%u money=%u box=%u crafting=%u "
        "quest-complete=%u\n",
        flags & 1u, (flags >> 1) & 1u, (flags >> 2) & 1u, (flags >> 3) & 1u, (flags >> 4) & 1u,
        (flags >> 5) & 1u, (flags >> 6) & 1u);
    std::fflush(stdout);
}

// The block lasts for the run, but switching free crafting on again hides the message and lets
// crafting through.
bool crafting_restart_required() {
    const Cheats* const c = run_part_if_running<Cheats>();
    return c != nullptr && c->craft_blocked.load() && !(cheats() & cheat_bits::free_craft);
}

void initialize_cheats(quorvex::Runtime& runtime) { initialize_cheats(runtime.memory()); }

void initialize_cheats(const quorvex::GuestMemory& memory) {
    Cheats& c = state();
    c.hooks_supported = code_matches(memory, code_groups::supported_executable);
    for (RareEvent& e : c.events) {
        // Rebuilds each counter in place, which resets it without needing an assignment operator.
        std::destroy_at(&e);
        std::construct_at(&e);
    }
    c.free_craft_used.store(false);
    c.craft_blocked.store(false);
    c.state_logged = false;
    std::printf("[tq-cheats] supported-USA-hooks=%u; cheats modify live quest behavior\n",
                c.hooks_supported ? 1u : 0u);
    std::fflush(stdout);
}

// A cheat is on only for an exact "key=1" line: "money=1" sets 0x08, while "money=10" or "money =
// 1" is ignored. Unknown lines are skipped, and a later "money=0" does not undo an earlier
// "money=1".
std::uint32_t parse_cheat_preferences(std::string_view text) {
    std::uint32_t flags = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Files edited with Windows line ends would otherwise fail the exact length test.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        for (std::size_t bit = 0; bit < std::size(keys); ++bit) {
            const std::string_view key = keys[bit];
            if (line.size() == key.size() + 2 && line.substr(0, key.size()) == key &&
                line.substr(key.size()) == "=1")
                flags |= 1u << bit;
        }
    }
    return flags;
}

void cheat_hook(std::uint32_t site, quorvex::AllegrexContext& context,
                const quorvex::AotFastView& view, std::uint32_t address, std::uint32_t reg) {
    const std::uint32_t flags = cheat_flags().load(std::memory_order_relaxed);
    // With no cheat on, the hook leaves before it reads guest memory or the run's state.
    if (flags == 0) return;
    Cheats& c = state();
    if (!c.hooks_supported) return;
    const std::uint32_t data = view.aot_load32(layout::player_state_pointer);
    const bool valid = player_data_valid(view, data);
    const bool in_smithy = valid && code_matches(view, code_groups::smithy_overlay);
    // If neither overlay is present, the address belongs to other code whose registers mean
    // something else. This must come before any write below.
    if (site >= kOverlaySites && !in_smithy && !code_matches(view, code_groups::quest_overlay))
        return;
    // Refreshed on any hook call in the smithy, whatever the site, so spending there does not
    // last.
    if ((flags & cheat_bits::money) && in_smithy)
        view.aot_store32(data + layout::player_money, kMaxMoney);
    // A nonzero address with a register from 1 to 31 marks a box store, which skips dispatch.
    // Register 0 is fixed at zero on MIPS and cannot carry a count.
    if (address != 0 && reg >= 1 && reg <= 31) {
        box_deposit(context, view, flags, in_smithy, data, valid, address, reg);
        return;
    }
    dispatch(site, context, view, flags, in_smithy, data, valid);
}

// True only when each check passes, from the calling routine and the quest pointer to the player's
// state. The caller is meant to act on true, so a doubtful state has to give false.
bool quest_complete_requested(const quorvex::AllegrexContext& context,
                              const quorvex::AotFastView& view) {
    if (!(cheats() & cheat_bits::quest_complete)) return false;
    Cheats& c = state();
    if (!c.hooks_supported || !code_matches(view, code_groups::quest_overlay)) return false;
    const auto& r = context.gpr;
    if (r[C::kA1] != 1 || r[C::kRa] != 0x0886B2C8 || !code_matches(view, quest_clear_words))
        return false;
    const std::uint32_t data = view.aot_load32(layout::player_state_pointer);
    const std::uint32_t quest = r[C::kA0];
    if (!player_data_valid(view, data) || !pointer_ok(quest, kObjectBound) ||
        view.aot_load32(layout::quest_pointer) != quest || !player_present(view))
        return false;
    if (view.aot_load8(data + 0x2E) != 2 || view.aot_load8(data + 0x422) != 0 ||
        static_cast<std::int32_t>(view.aot_load32(quest + 0x10)) <= 0)
        return false;
    const std::uint32_t held = view.aot_load32(kHeldButtons);
    const std::uint32_t pressed = view.aot_load32(kNewButtons);
    // Both buttons must be held and at least one newly pressed. Held 0x0300 with new 0x0100
    // passes; holding on with no new press does not ask again.
    if ((held & (kButtonL | kButtonR)) != (kButtonL | kButtonR) ||
        (pressed & (kButtonL | kButtonR)) == 0)
        return false;
    const std::uint32_t list = view.aot_load32(quest + 0x54);
    if (!pointer_ok(list, kObjectBound)) return false;
    bool ended = false;
    // The list has eight-byte entries and must reach its 0xFFFF end mark within 512 of them.
    // Without the mark the pointer is not taken for a quest list.
    for (std::uint32_t i = 0; i < 512 && !ended; ++i)
        ended = view.aot_load16(list + 8 * i) == 0xFFFF;
    if (!ended) return false;
    log_event(quest_event, "quest-complete-L+R", quest, 0, 1);
    return true;
}

// Allows the transaction in each doubtful case, such as unsupported code or unusable player data.
// It refuses only in the smithy, after free crafting was used and switched off.
bool equipment_transaction_allowed(const quorvex::AotFastView& view) {
    Cheats& c = state();
    if (!c.hooks_supported) return true;
    const std::uint32_t data = view.aot_load32(layout::player_state_pointer);
    if (!player_data_valid(view, data) || !code_matches(view, code_groups::smithy_overlay) ||
        !c.craft_blocked.load() || (cheats() & cheat_bits::free_craft))
        return true;
    log_event(craft_event, "craft-blocked-until-restart", 0, 1, 0);
    return false;
}

}  // namespace varnel::tq
