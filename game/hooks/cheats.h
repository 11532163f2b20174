#pragma once
// Seven switchable cheats for testing progression. One multi-site hook changes guest registers
// (and two guest fields) at the game's own call sites; two decision hooks serve the L+R quest
// shortcut and the crafting gate. The switches live in "cheats.ini" in the data folder.
// Main thread; the flags and both crafting flags are atomics.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quorvex {
struct AllegrexContext;
struct AotFastView;
class Runtime;
class GuestMemory;
}  // namespace quorvex

namespace varnel::tq {

namespace cheat_bits {
constexpr std::uint32_t health = 0x01;
constexpr std::uint32_t stamina = 0x02;
constexpr std::uint32_t one_hit = 0x04;
constexpr std::uint32_t money = 0x08;
constexpr std::uint32_t box_stacks = 0x10;
constexpr std::uint32_t free_craft = 0x20;
constexpr std::uint32_t quest_complete = 0x40;
constexpr std::uint32_t all = 0x7F;
}  // namespace cheat_bits

std::uint32_t cheats();
void set_cheats(std::uint32_t flags);
bool crafting_restart_required();
bool cheat_save_failed();

// Game-load step: decides whether this executable's sites are the supported ones.
void initialize_cheats(quorvex::Runtime& runtime);
void initialize_cheats(const quorvex::GuestMemory& memory);
void load_cheat_preferences();
void save_cheat_preferences();

// The flags that a "cheats.ini" text turns on.
std::uint32_t parse_cheat_preferences(std::string_view text);
// "cheats.ini" in the data folder.
std::filesystem::path cheat_preferences_path();

void cheat_hook(std::uint32_t site, quorvex::AllegrexContext& context,
                const quorvex::AotFastView& view, std::uint32_t address, std::uint32_t reg);
bool quest_complete_requested(const quorvex::AllegrexContext& context,
                              const quorvex::AotFastView& view);
bool equipment_transaction_allowed(const quorvex::AotFastView& view);

// The rows of the in-game menu's Cheats tab and of the launcher page.
void draw_cheat_rows();
bool show_cheats_page();

// One frame of the launcher page, inside the layer's page loop; false once it has closed (the
// layer's back request `back`, the gamepad's cancel button or its Back row).
struct CheatsPage {
    bool first = true;
    bool open = true;
};
bool cheats_page_frame(CheatsPage& page, bool back);

}  // namespace varnel::tq
