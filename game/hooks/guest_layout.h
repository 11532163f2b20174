#pragma once
// Where the game keeps what the game layer and its hooks read: fixed guest addresses, code
// words that tell which overlay sits in the task slot, and the offsets inside the records they
// lead to. One table, so that a new edition of the game changes one file; it sits beside the
// hooks because they are the lowest layer that reads it.

#include <array>
#include <cstdint>

namespace varnel::tq::layout {

// One code word that must be in place for an overlay to count as loaded. The instruction text,
// where given, is what the build-time check assembles (branches are not assembled).
struct CodeWord {
    std::uint32_t address;
    std::uint32_t word;
    const char* instruction = nullptr;
};

// Words that several hooks test: the quest overlay's hit branch, its stores of a hit target's
// health (the target in s5) and of an actor's (in s0), the first word of the quest scene's
// routine in the task slot, and the first of the executable's carving routine.
inline constexpr CodeWord quest_hit_branch = {0x09A6B154, 0x106005F7, "beq v1, zero, +0x5F7"};
inline constexpr CodeWord target_health_store = {0x09AC7AD4, 0xA6A202E4, "sh v0, 0x2E4(s5)"};
inline constexpr CodeWord actor_health_store = {0x09A85BAC, 0xA60202E4, "sh v0, 0x2E4(s0)"};
inline constexpr CodeWord quest_scene_entry = {0x09A6F490, 0x27BDFFF0, "addiu sp, sp, -0x10"};
inline constexpr CodeWord carving_entry = {0x0886CC24, 0x27BDFFE0, "addiu sp, sp, -0x20"};

// The 256-byte permutation the game scrambles its main save with.
inline constexpr std::uint32_t save_table = 0x089B2DB4;
inline constexpr std::uint32_t save_table_size = 256;

// The player state block, through the pointer at `player_state_pointer`.
inline constexpr std::uint32_t player_state_pointer = 0x089CC558;
inline constexpr std::uint32_t player_state_size = 0x69700;
inline constexpr std::uint32_t player_character = 0x4A0;  // the 104-byte character record
inline constexpr std::uint32_t player_character_size = 104;
inline constexpr std::uint32_t player_money = 0x696F0;

// The player character's object, through the pointer at `player_object_pointer`.
inline constexpr std::uint32_t player_object_pointer = 0x099998F4;
// The player character's actor, which hits and refills name by its fixed address.
inline constexpr std::uint32_t player_actor = 0x090B3580;
// An actor's health (s16), and so the player's.
inline constexpr std::uint32_t actor_health = 0x2E4;
inline constexpr std::uint32_t player_health = player_actor + actor_health;
// The running quest's record, through the pointer at `quest_pointer`.
inline constexpr std::uint32_t quest_pointer = 0x08A62D9C;

// The title-menu record, through the pointer at `title_menu_pointer`.
inline constexpr std::uint32_t title_menu_pointer = 0x09A44DA0;
inline constexpr std::uint32_t title_menu_size = 0x9A8;
inline constexpr std::uint32_t title_menu_mode = 0x004;     // u8; 1 on the slot selector
inline constexpr std::uint32_t title_menu_cursor = 0x008;   // u32; highlighted slot
inline constexpr std::uint32_t title_menu_state = 0x00C;    // u32; 3 on the slot selector
inline constexpr std::uint32_t title_menu_preview = 0x94C;  // u32; character-preview buffer
inline constexpr std::uint32_t preview_buffer_size = 0x16A100;

// Game pointers below this address are never valid.
inline constexpr std::uint32_t lowest_pointer = 0x08800000;

// The words of the task slot that the load trace shows.
inline constexpr std::uint32_t task_slot_word_a = 0x09A5F3D0;
inline constexpr std::uint32_t task_slot_word_b = 0x09A5F4C4;

inline constexpr std::array<CodeWord, 2> title_menu_overlay = {{
    {0x09A5F3D0, 0x8E02001C},
    {0x09A5F4C4, 0x0E21993E},
}};

inline constexpr std::array<CodeWord, 3> title_screen_overlay = {{
    {0x09A5F390, 0x8C84001C},
    {0x09A5F3D0, 0x1000004F},
    {0x09A5F4C4, 0x3C0209A6},
}};

// The overlays of the town (with the smithy) and of a quest in the game task's slot.
inline constexpr std::array<CodeWord, 3> smithy_overlay = {{
    {0x09AA5770, 0x27BDFDC0, "addiu sp, sp, -0x240"},
    {0x09AA49F8, 0x27BDFFF0, "addiu sp, sp, -0x10"},
    {0x09AA5D90, 0x00A08021, "addu s0, a1, zero"},
}};
inline constexpr std::array<CodeWord, 3> quest_overlay = {{
    quest_hit_branch,
    target_health_store,
    actor_health_store,
}};

// Either set means the game itself is running (a field or town overlay).
inline constexpr std::array<std::array<CodeWord, 3>, 2> in_game_overlays = {{
    smithy_overlay,
    quest_overlay,
}};

}  // namespace varnel::tq::layout
