/*
 * Writes table records into guest memory so that code reading the game's addresses finds known
 * values there. Constructing the fixture lays down the tables the records refer to and the pointer
 * to the player block; a test then adds the weapons, upgrades, crafting rows and box entries it
 * needs. Each record's address is its table's base plus the record size times the id, row or
 * index, and fields that a method does not write keep what memory held. The overlay switches are
 * independent of the records and of each other.
 */
#pragma once
// The game's weapon, upgrade and crafting tables, its player block and its smithy menu, laid out
// in a real guest memory at the addresses the game uses, for the weapon tree and the wishlist.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/guest_layout.h"
#include "tests/game/run_scope.h"
#include "tests/support/guest_fixture.h"

namespace skrq_test {

// `RunScope` is the first base, so it is constructed before the guest memory and destroyed after
// it.
struct CompanionGuest : RunScope, GuestFixture {
    static constexpr std::uint32_t kBlades = 0x0895A0EC;
    static constexpr std::uint32_t kGuns = 0x08960CBC;
    static constexpr std::uint32_t kClassByModel = 0x089785A8;
    static constexpr std::uint32_t kMultiplier = 0x0893ACDC;
    static constexpr std::uint32_t kSharpnessRows = 0x0897935C;
    static constexpr std::uint32_t kDoubleElement = 0x08979878;
    static constexpr std::uint32_t kChargeSets = 0x08978F58;
    static constexpr std::uint32_t kAmmoSets = 0x08978818;
    static constexpr std::uint32_t kDeviation = 0x08979568;
    static constexpr std::uint32_t kBladeUpgrades = 0x0894FAE4;
    static constexpr std::uint32_t kGunUpgrades = 0x089578AC;
    static constexpr std::uint32_t kCrafting = 0x0894944C;
    static constexpr std::uint32_t kArmourCrafting = 0x0893B938;
    static constexpr std::uint32_t kPlayerPointer = varnel::tq::layout::player_state_pointer;
    static constexpr std::uint32_t kPlayer = 0x09200000;
    static constexpr std::uint32_t kSharpnessData = 0x09300000;  // 0x100 per class
    static constexpr std::uint32_t kDeviationData = 0x09310000;  // 0x20 per class
    static constexpr std::uint32_t kQuestWord = varnel::tq::layout::quest_pointer;

    // Class models: model m has class m (0..10), and model 11 has class 11.
    CompanionGuest() {
        for (std::uint32_t c = 0; c <= 11; ++c)
            put8(kClassByModel + c, static_cast<std::uint8_t>(c));
        // Classes 0 to 10 get the same four rows of seven halfwords, 50 to 350 in steps of 50. For
        // class 1, row 2, j 3, the value 200 goes to 0x09300000 + 0x100 + 28 + 6 = 0x09300122.
        // Class 11 has only its model entry.
        for (std::uint32_t c = 0; c <= 10; ++c) {
            put32(kMultiplier + 4 * c, 100);
            put32(kSharpnessRows + 4 * c, kSharpnessData + 0x100 * c);
            for (std::uint32_t row = 0; row < 4; ++row)
                for (std::uint32_t j = 0; j < 7; ++j)
                    put16(kSharpnessData + 0x100 * c + 14 * row + 2 * j,
                          static_cast<std::uint16_t>(50 * (j + 1)));
        }
        // Deviation class d points to its own block, whose float at offset 16 is 10 * d: class 2
        // reads 20.0 at 0x09310050.
        for (std::uint32_t d = 0; d < 4; ++d) {
            put32(kDeviation + 4 * d, kDeviationData + 0x20 * d);
            put_float(kDeviationData + 0x20 * d + 16, 10.0f * static_cast<float>(d));
        }
        put32(kPlayerPointer, kPlayer);
    }

    // Stores the float's bit pattern, as `put32` takes an integer: 10.0f is written as 0x41200000.
    void put_float(std::uint32_t address, float value) {
        std::uint32_t bits;
        static_assert(sizeof bits == sizeof value);
        __builtin_memcpy(&bits, &value, sizeof bits);
        put32(address, bits);
    }

    struct Blade {
        std::uint16_t model = 0;  // = class
        std::uint8_t rarity = 3;
        std::uint16_t raw = 100;
        std::uint8_t sharpness_row = 0, sharpness_level = 6;
        std::uint8_t element = 0, element_value = 0, status = 0, status_value = 0, special = 0;
    };
    // Records are 24 bytes long, so id 2 starts 48 bytes into the table.
    void put_blade(std::uint32_t id, const Blade& b) {
        const std::uint32_t r = kBlades + 24 * id;
        put16(r, b.model).put8(r + 2, b.rarity).put8(r + 8, b.sharpness_row);
        put8(r + 9, b.sharpness_level).put16(r + 10, b.raw).put8(r + 14, b.element);
        put8(r + 15, b.element_value).put8(r + 16, b.status).put8(r + 17, b.status_value);
        put8(r + 19, b.special);
    }

    struct Gun {
        std::uint16_t model = 2;  // a bowgun class; 10 is a bow
        std::uint8_t rarity = 2, deviation_class = 1;
        std::uint16_t raw = 100;
        std::uint8_t recoil_or_levels = 3, set = 0, element = 0, element_value = 0, reload = 2;
        std::uint32_t mask = 0x15;
    };
    // Records are 28 bytes here, against 24 for blades, and the two layouts differ after the
    // rarity byte.
    void put_gun(std::uint32_t id, const Gun& g) {
        const std::uint32_t r = kGuns + 28 * id;
        put16(r, g.model).put8(r + 2, g.rarity).put8(r + 3, g.deviation_class);
        put16(r + 8, g.raw).put8(r + 11, g.recoil_or_levels).put8(r + 16, g.set);
        put8(r + 17, g.element).put8(r + 18, g.element_value).put8(r + 19, g.reload);
        put32(r + 24, g.mask);
    }

    using Pairs = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
    // The upgrade record of `id`: the materials of upgrading into it and the ids it becomes.
    void put_upgrade(std::uint32_t kind, std::uint32_t id, const Pairs& materials,
                     const std::vector<std::uint16_t>& next) {
        // Kind 5 selects the blade table and any other kind the gun table. Materials take 4 bytes
        // each from offset 0 and the next ids start at offset 16, so a record holds at most four
        // materials and six next ids; a fifth material would be overwritten by the first next id.
        const std::uint32_t u = (kind == 5 ? kBladeUpgrades : kGunUpgrades) + 28 * id;
        for (std::size_t k = 0; k < materials.size(); ++k)
            put16(u + 4 * k, materials[k].first).put16(u + 4 * k + 2, materials[k].second);
        for (std::size_t l = 0; l < next.size(); ++l) put16(u + 16 + 2 * l, next[l]);
    }
    void put_crafting(std::uint32_t table, std::uint32_t row, std::uint8_t kind, std::uint16_t id,
                      const Pairs& materials) {
        // The caller picks the table, as the row layout is the same for each. A row is 26 bytes
        // with pairs from offset 4, so five pairs fit and a sixth would spill into the next row.
        const std::uint32_t c = table + 26 * row;
        put8(c, kind).put16(c + 2, id);
        for (std::size_t k = 0; k < materials.size(); ++k)
            put16(c + 4 + 4 * k, materials[k].first).put16(c + 4 + 4 * k + 2, materials[k].second);
    }

    // Off writes zero to both words. Loading the hub does not unload the quest overlay, so a test
    // that moves between them switches the old one off itself.
    void load_hub(bool on = true) {
        put32(0x09AA5770, on ? 0x27BDFDC0 : 0);
        put32(0x09AA49F8, on ? 0x27BDFFF0 : 0);
    }
    void load_quest_overlay(bool on = true) { put32(0x09A6B154, on ? 0x106005F7 : 0); }

    void put_box_entry(std::uint32_t index, std::uint8_t state, std::uint8_t kind,
                       std::uint16_t id) {
        // Entries are 12 bytes long: index 3 lies at 0x09200000 + 0x548 + 36 = 0x0920056C. Only
        // the first four bytes are written.
        const std::uint32_t e = kPlayer + 0x548 + 12 * index;
        put8(e, state).put8(e + 1, kind).put16(e + 2, id);
    }
};

}  // namespace skrq_test
