/*
 * Builds the plain bytes of a main save and scrambles them, so that tests can compare what the
 * decoder finds with what they wrote. A PlainSave starts zeroed, its setters write into the block
 * of slot k and return the object for chaining, and encode() hands the result to the codec with a
 * permutation table. The same table must be used to decode, and test_scramble() must be in
 * scramble_settings() during both steps.
 */
#pragma once
// Plain main saves laid out as the game keeps them, scrambled with invented constants and a
// generated permutation table (the game's own values are not needed to test the algorithm).

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "game/save_codec.h"
#include "game/save_preview.h"

namespace varnel::tq::testing {

// Starts from the identity and shuffles it, so each byte value occurs exactly once, as
// valid_save_table requires. A seed gives the same table throughout one build, but std::shuffle
// may order it differently in another standard library.
inline SaveTable shuffled_table(unsigned seed) {
    SaveTable table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
    std::mt19937 random(seed);
    std::shuffle(table.begin(), table.end(), random);
    return table;
}

inline ScrambleSettings test_scramble() {
    ScrambleSettings s;
    s.multiplier_a = 0x1234;
    s.modulus_a = 0xFFFB;
    s.multiplier_b = 0x4321;
    s.modulus_b = 0xFFF1;
    const char salt[] = "0123456789abcdefghij";
    // Copies 20 characters and leaves out the literal's terminating zero. The digest expected in
    // the codec test depends on this salt.
    std::copy(salt, salt + 20, s.salt.begin());
    return s;
}

// Offsets inside a slot block.
inline constexpr std::size_t status_at = 0x12, weapon_at = 0x20, feet_at = 0x2C, helmet_at = 0x38,
                             torso_at = 0x44, braces_at = 0x50, waist_at = 0x5C,
                             play_time_at = 0x3FC8, rank_at = 0x401C, village_at = 0x69248,
                             guild_at = 0x6924C, money_at = 0x69250;

class PlainSave {
public:
    PlainSave() : bytes(save_body_size) {}

    // Writes UTF-16 units low byte first and adds neither a terminator nor a status. Nine units
    // take 18 bytes and end right at status_at (0x12); a tenth would overwrite the status.
    PlainSave& name(unsigned k, std::initializer_list<std::uint16_t> units) {
        std::size_t at = slot_block(k);
        for (const std::uint16_t u : units) {
            bytes[at++] = static_cast<std::uint8_t>(u);
            bytes[at++] = static_cast<std::uint8_t>(u >> 8);
        }
        return *this;
    }
    PlainSave& u8(unsigned k, std::size_t offset, std::uint8_t value) {
        bytes[slot_block(k) + offset] = value;
        return *this;
    }
    PlainSave& u32(unsigned k, std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[slot_block(k) + offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return *this;
    }
    PlainSave& entry(unsigned k, std::size_t offset, std::uint8_t on, std::uint8_t kind,
                     std::uint16_t id) {
        // Four bytes: the flag, the kind, then the id low byte first, so 0x0102 is stored as 02
        // 01.
        u8(k, offset, on).u8(k, offset + 1, kind);
        return u8(k, offset + 2, static_cast<std::uint8_t>(id)).u8(k, offset + 3, id >> 8);
    }
    // A used slot with a plain ASCII name, rank byte 0 and a few numbers.
    PlainSave& used(unsigned k, const char* ascii) {
        // Writes just the low byte of each unit and no terminator, relying on the zeroed body for
        // both. Over an earlier "Kestrel", the name "Ed" would read "Edstrel".
        std::size_t at = slot_block(k);
        for (const char* c = ascii; *c; ++c, at += 2) bytes[at] = static_cast<std::uint8_t>(*c);
        return u8(k, status_at, 1);
    }
    // The slot the golden preview files show first.
    PlainSave& kestrel(unsigned k) {
        used(k, "Kestrel")
            .entry(k, weapon_at, 1, 5, 0x0102)
            .entry(k, feet_at, 1, 4, 300)
            .entry(k, helmet_at, 1, 0, 7)
            .entry(k, torso_at, 1, 1, 8)
            .entry(k, braces_at, 0, 2, 9)
            .entry(k, waist_at, 1, 3, 4095)
            .u32(k, play_time_at, 3725)
            .u8(k, rank_at, 4)
            .u32(k, village_at, 120)
            .u32(k, guild_at, 340);
        return u32(k, money_at, 99999);
    }
    std::vector<std::uint8_t> encode(const SaveTable& table,
                                     std::uint32_t seed = 0x2468ACE0) const {
        // Requires a full-size body and a valid table: encode_save_data gives an empty optional
        // otherwise, which must not be dereferenced.
        return *encode_save_data(bytes, table, seed);
    }

    std::vector<std::uint8_t> bytes;
};

}  // namespace varnel::tq::testing
