#pragma once
// Two gameplay changes that mods switch on: shared guild progression gives a player who took
// part in a listed quest with others the clear credit the game's own check denied; solo
// guild-hall scaling lowers a large enemy's health to 65 % in guild-hall quests played alone.
// Main thread hooks; the switches are atomics.

#include <cstdint>

namespace quorvex {
struct AllegrexContext;
struct AotFastView;
}  // namespace quorvex

namespace varnel::tq {

namespace shared_progression {
void completion_gate(quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
void set_enabled(bool on);
bool register_mod();
}  // namespace shared_progression

namespace solo_guildhall_scaling {
bool eligible(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
std::uint32_t scaled_hp(std::uint32_t health);
void set_enabled(bool on);
bool register_mod();
}  // namespace solo_guildhall_scaling

}  // namespace varnel::tq
