#pragma once
// The mods' part of the game profile: the overlay passes, the key claims of the tool windows and
// the save observers that keep the mods-used record.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mods_used.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel::tq {

// Hands the game layer to the profile (varnel::set_game_layer); the program calls it first.
void install_game_layer();

bool overlay_visible();
void overlay_draw();
bool top_overlay_visible();
void top_overlay_draw();

// The mods on now (enabled and without a problem, in load order), as the record keeps them.
std::vector<mods_used::Mod> mods_in_use();
bool save_mods_differ(const std::filesystem::path& memory_stick_root,
                      std::vector<std::string>& added, std::vector<std::string>& removed);
void save_file_seen(const quorvex::GuestMemory& memory,
                    const std::filesystem::path& memory_stick_root, std::string_view save_folder,
                    std::string_view file_name, std::span<const std::uint8_t> bytes);

}  // namespace varnel::tq
