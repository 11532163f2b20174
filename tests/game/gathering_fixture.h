/*
 * Lays out a quest in guest memory at fixed addresses and gives tests chained calls to change it.
 * The constructor writes a consistent baseline: quest state 2, the player at the origin of area 5
 * and an empty gathering list. Tests then add points, carving spots, tools or a held button, or
 * overwrite one word to break one condition. Points must be added in rising index order, because
 * each one also writes the end marker behind itself.
 */
#pragma once
// A quest in progress as the gathering hooks see it: the quest scene's code words, the player
// character with its positions, flags and actions, player data, the quest object with one area's
// gathering-point list, the carving records, the pouch and the held buttons.

#include <bit>
#include <cstdint>

#include "game/guest_layout.h"
#include "tests/game/run_scope.h"
#include "tests/support/guest_fixture.h"

namespace skrq_test::gathering {

inline constexpr std::uint32_t player = 0x09000000;
inline constexpr std::uint32_t player_data = 0x09100000;
inline constexpr std::uint32_t quest = 0x09200000;
inline constexpr std::uint32_t area_ids = 0x09300000;
inline constexpr std::uint32_t offsets = 0x09310000;
inline constexpr std::uint32_t base = 0x09400000;
inline constexpr std::uint32_t list = base + 0x100;
inline constexpr std::uint32_t carvings = 0x09500000;
inline constexpr std::uint32_t state_block = 0x09600000;
inline constexpr std::uint32_t held = 0x08A62D88;
inline constexpr std::uint32_t pouch = 0x09A04C46;
inline constexpr std::uint16_t area = 5;
inline constexpr std::uint8_t table_index = 2;

struct Record {
    float x, y, z, radius;
    // The search passes over a record whose id is 0xFFFF, whose remaining count is 0 or whose type
    // is negative.
    std::uint16_t id = 1;
    std::uint16_t remaining = 1;
    std::int16_t type = 0;
};

struct Quest : skrq_test::RunScope, skrq_test::GuestFixture {
    Quest() {
        put32(0x08845CE4, 0x3C020894).put32(0x09A6F490, 0x27BDFFF0);
        put32(0x088D61FC, 0xAC850484).put32(0x0886CC24, 0x27BDFFE0);
        put32(varnel::tq::layout::player_object_pointer, player)
            .put32(varnel::tq::layout::player_state_pointer, player_data)
            .put32(varnel::tq::layout::quest_pointer, quest);
        put32(0x089CBD04, state_block).put32(0x09A4F1A0, carvings);
        put8(player_data + 0x6AF10, table_index).put8(player_data + 0x2E, 2);
        // Area 5 is the second of two entries, so its list is found through index 1: area_ids + 2
        // matches, offsets + 4 holds 0x100, and base + 0x100 is list.
        put32(0x09CE4808 + 8 * table_index, 2).put32(0x09CE4808 + 8 * table_index + 4, area_ids);
        put16(area_ids, 9).put16(area_ids + 2, area);
        put32(quest + 0x60, offsets).put32(offsets + 4, list - base).put32(quest + 0x50, base);
        put16(player + 0x29A, area);
        at(0, 0, 0);
        end_list(0);
    }
    Quest& putf(std::uint32_t address, float value) {
        put32(address, std::bit_cast<std::uint32_t>(value));
        return *this;
    }
    // The player stands at (x, y, z): both the marker and the distance positions.
    Quest& at(float x, float y, float z) {
        putf(player + 0x40, x).putf(player + 0x44, y).putf(player + 0x48, z);
        return putf(player + 0x200, x).putf(player + 0x204, y).putf(player + 0x208, z);
    }
    // Record 0 ends the list at + 24; record 1 overwrites that marker and ends it at + 48. Writing
    // record 0 again therefore cuts record 1 off.
    Quest& record(std::uint32_t i, const Record& r) {
        const std::uint32_t a = list + 24 * i;
        putf(a, r.x).putf(a + 4, r.y).putf(a + 8, r.z).putf(a + 12, r.radius);
        put16(a + 16, r.id).put16(a + 18, r.remaining);
        put16(a + 20, static_cast<std::uint16_t>(r.type));
        return end_list(i + 1);
    }
    Quest& end_list(std::uint32_t i) { return putf(list + 24 * i, -1.0f); }
    // Unlike a point, a spot gets no end marker: it fills one 32-byte slot, tied to its area by
    // the half-word at + 28.
    Quest& carving(std::uint32_t i, float x, float y, float z, float radius) {
        const std::uint32_t a = carvings + 32 * i;
        putf(a + 4, x).putf(a + 8, y).putf(a + 12, z).putf(a + 16, radius);
        put16(a + 20, 0).put16(a + 22, 1).put16(a + 24, 2).put16(a + 28, area);
        return *this;
    }
    Quest& hold(bool down) {
        put32(held, down ? 0x2000 : 0);
        return *this;
    }
    Quest& pouch_slot(std::uint32_t i, std::uint16_t item, std::uint16_t count) {
        // The pouch address is not a multiple of four, so a slot is written as two half-words.
        put16(pouch + 4 * i, item).put16(pouch + 4 * i + 2, count);
        return *this;
    }
};

}  // namespace skrq_test::gathering
