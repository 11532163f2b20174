/*
 * Holds two independent gameplay switches and the guest checks behind them. `completion_gate`
 * changes a denied result in V0 to 1 once every condition holds; `eligible` only answers whether
 * an enemy qualifies, and `scaled_hp` is plain arithmetic. Both decisions compare code words first
 * and check pointers before reading through them, and they use the multiplayer bit in opposite
 * senses. Neither writes guest memory; a failed check leaves the game's own behaviour in place.
 */
#include "game/hooks/shared_progression.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "game/hooks/guest_layout.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/monster_names.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"

namespace varnel::tq {

namespace {

using C = quorvex::AllegrexContext;

constexpr std::uint32_t kMultiplayer = 0x08A632C0;
// Added to the word's offset 0xF7A57C this gives 0x017FFFFC, so the four-byte read ends exactly at
// 0x01800000.
constexpr std::uint32_t kMultiplayerBound = 0x00885A80;
constexpr std::uint32_t kMultiplayerWord = 0xF7A57C;
constexpr std::uint32_t kGameBlock = 0x09A0B684;
constexpr std::uint32_t kGameBlockBound = 0x017FED28;
constexpr std::uint32_t kGameBlockByte = 0x12D6;
constexpr std::uint32_t kQuestList = 0x089A8684;
constexpr std::uint32_t kQuestListEntries = 64;
constexpr std::uint32_t kEnemyBound = 0x017FFB40;
constexpr std::uint32_t kQuestState = 0x2E;
constexpr std::uint32_t kQuestNumber = 0x6AF12;
constexpr std::uint32_t kEnemyId = 0x1E8;
constexpr std::uint32_t kGateSite = 0x088751B4;

constexpr std::array<CodeWord, 3> gate_words = {{
    {kGateSite, 0x1040001B, "beq v0, zero, +0x1B"},
    {0x0887CA08, 0x3C0208A6, "lui v0, 0x08A6"},
    {0x0884FE10, 0x27BDFFF0, "addiu sp, sp, -0x10"},
}};
constexpr std::array<CodeWord, 2> scaling_words = {{
    {0x09AC9120, 0x908601E8, "lbu a2, 0x1E8(a0)"},
    {0x0887CA08, 0x3C0208A6, "lui v0, 0x08A6"},
}};

std::atomic<bool> progression_on{false};
std::atomic<bool> scaling_on{false};

// Only the lowest bit of the word counts. The caller must have checked `block` already.
bool played_with_others(const quorvex::AotFastView& view, std::uint32_t block) {
    return (view.aot_load32(block + kMultiplayerWord) & 1u) != 0;
}

void progression_activate(const std::filesystem::path&) {
    shared_progression::set_enabled(true);
    std::printf("[shared-progression] enabled\n");
    std::fflush(stdout);
}
void progression_deactivate() { shared_progression::set_enabled(false); }
void scaling_activate(const std::filesystem::path&) { solo_guildhall_scaling::set_enabled(true); }
void scaling_deactivate() { solo_guildhall_scaling::set_enabled(false); }
// Both features change gameplay and have no picture, so their providers report themselves
// invisible and draw nothing.
bool never_visible() { return false; }
void draw_nothing() {}

OverlayProvider progression_provider() {
    OverlayProvider p;
    p.id = "shared-guild-progression";
    p.hooks = {"shared_guild_progression"};
    p.activate = progression_activate;
    p.deactivate = progression_deactivate;
    p.visible = never_visible;
    p.draw = draw_nothing;
    return p;
}

OverlayProvider scaling_provider() {
    OverlayProvider p;
    p.id = "solo-guildhall-scaling";
    p.hooks = {"offline_hall_hp"};
    p.activate = scaling_activate;
    p.deactivate = scaling_deactivate;
    p.visible = never_visible;
    p.draw = draw_nothing;
    return p;
}

}  // namespace

namespace shared_progression {

void completion_gate(quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    // Only a zero result returning to this one site is touched. The instruction there is `beq v0,
    // zero`, so a V0 of 1 makes the game fall through instead of branching; other callers of the
    // same routine keep their result.
    if (!progression_on.load() || context.gpr[C::kV0] != 0 || context.gpr[C::kRa] != kGateSite)
        return;
    if (!code_matches(view, gate_words)) return;
    const std::uint32_t data = view.aot_load32(layout::player_state_pointer);
    if (!pointer_ok(data, 0x017950E8)) return;
    const std::uint8_t state = view.aot_load8(data + kQuestState);
    const std::uint16_t quest = view.aot_load16(data + kQuestNumber);
    if ((state != 3 && state != 4) || quest < 1 || quest > 3999) return;
    const std::uint32_t block = view.aot_load32(kMultiplayer);
    if (!pointer_ok(block, kMultiplayerBound) || !played_with_others(view, block)) return;
    const std::uint32_t game = view.aot_load32(kGameBlock);
    if (!pointer_ok(game, kGameBlockBound) || view.aot_load8(game + kGameBlockByte) != 0) return;
    bool listed = false, ended = false;
    // The scan goes on after a match because the end mark must be seen too. For quest 1005 in the
    // list 12, 1005, 0xFFFF, `listed` is set at entry 1 and `ended` at entry 2. A list without the
    // mark in its 64 entries gives no credit.
    for (std::uint32_t i = 0; i < kQuestListEntries; ++i) {
        const std::uint16_t entry = view.aot_load16(kQuestList + 2 * i);
        if (entry == 0xFFFF) {
            ended = true;
            break;
        }
        listed |= entry == quest;
    }
    if (!listed || !ended) return;
    context.set_gpr(C::kV0, 1);
    std::printf("[shared-progression] participant clear credit quest=%u\n",
                static_cast<unsigned>(quest));
    std::fflush(stdout);
}

void set_enabled(bool on) { progression_on.store(on); }

bool register_mod() { return register_feature_once<progression_provider>(); }

}  // namespace shared_progression

namespace solo_guildhall_scaling {

bool eligible(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    // At this hook A0 holds the enemy object, and a nonzero A1 rules the call out.
    if (!scaling_on.load() || context.gpr[C::kA1] != 0) return false;
    if (!code_matches(view, scaling_words)) return false;
    const std::uint32_t data = view.aot_load32(layout::player_state_pointer);
    const std::uint32_t block = view.aot_load32(kMultiplayer);
    const std::uint32_t enemy = context.gpr[C::kA0];
    if (!pointer_ok(data, 0x017950EC) || !pointer_ok(block, kMultiplayerBound) ||
        !pointer_ok(enemy, kEnemyBound))
        return false;
    if (played_with_others(view, block)) return false;
    const std::uint16_t quest = view.aot_load16(data + kQuestNumber);
    if (quest < 1000 || quest > 3999 || view.aot_load8(data + kQuestState) != 2) return false;
    // The name table decides what counts as a large enemy, so adding an id there also makes that
    // enemy eligible for scaling.
    return monster_hp::display_name(view.aot_load8(enemy + kEnemyId)) != nullptr;
}

// Rounds to the nearest whole number: 1000 becomes 650, and 10 becomes 7 because 700 / 100 is 7.
// Zero and values above 32767 come back unchanged; at 32767 the product is still far inside 32
// bits.
std::uint32_t scaled_hp(std::uint32_t health) {
    if (health < 1 || health > 32767) return health;
    const std::uint32_t scaled = (health * 65 + 50) / 100;
    return scaled < 1 ? 1 : scaled;
}

void set_enabled(bool on) { scaling_on.store(on); }

bool register_mod() { return register_feature_once<scaling_provider>(); }

}  // namespace solo_guildhall_scaling

}  // namespace varnel::tq
