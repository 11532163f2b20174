#pragma once
// The launcher's view of the game's main save: the three slots with name, rank, money, play
// time, points and equipment, taken from the unscrambled save while the game runs.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "game/save_codec.h"

namespace varnel::tq {

// The game's main save, by its folder and file name.
inline constexpr const char* main_save_folder = "QDKX58273";
inline constexpr const char* main_save_file = "KLDRSAV.BIN";

struct EquippedItem {
    bool present = false;
    std::uint32_t kind = 0;  // 0-4 armour tables, 5 and 6 the weapon tables
    std::uint32_t id = 0;

    bool operator==(const EquippedItem&) const = default;
};

// Positions in `DrovanSummary::gear`.
enum class GearPosition : std::uint8_t { weapon, helmet, torso, braces, waist, feet };

struct DrovanSummary {
    bool present = false;
    std::string name;  // UTF-8
    std::uint32_t money = 0;
    std::uint32_t play_seconds = 0;
    std::uint32_t rank = 0;  // 1-9 for a present slot
    // SHA-256 of the slot's first 104 bytes as 64 lower-case hex digits; empty when unknown.
    std::string appearance;
    bool details = false;  // the points and the gear may be shown
    std::uint32_t village_points = 0;
    std::uint32_t guild_points = 0;
    std::array<EquippedItem, 6> gear{};

    bool operator==(const DrovanSummary&) const = default;
};

struct SavePreview {
    enum State : std::uint32_t { ready = 0, no_save = 1, pending = 2, unavailable = 3 };
    std::uint32_t state = unavailable;
    std::array<DrovanSummary, 3> slots{};

    bool operator==(const SavePreview&) const = default;
};

// Where slot k's block lies in the unscrambled save.
inline constexpr std::size_t slot_block(unsigned k) { return 0x1000 + k * 0x6B100; }

// The three slots of a scrambled save: `ready`, or `unavailable` with empty slots.
SavePreview decode_save_preview(std::span<const std::uint8_t> data, const SaveTable& table);

// "H:MM:SS" with unbounded hours.
std::string format_play_time(std::uint32_t seconds);

}  // namespace varnel::tq
