// The weapon upgrade tree on the game's own tables: what one weapon reads as, how a family is
// laid out, where each node's materials come from, and the hooks and frame step that keep the
// chart of the weapon under the cursor.

#include "game/weapon_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <tuple>

#include "game/steady_clock.h"
#include "tests/game/companion_guest.h"

namespace {

using namespace varnel::tq::weapon_tree;
using skrq_test::CompanionGuest;
using Blade = CompanionGuest::Blade;
using Gun = CompanionGuest::Gun;

// Each case starts from a valid guest, changes one thing and asks only whether the weapon still
// reads. Many come in pairs on either side of a limit, so a limit that moves by one fails the case
// next to it.
TEST(WeaponTreeRead, BoundsOfEachField) {
    struct Case {
        const char* what;
        std::function<void(CompanionGuest&)> lay_out;
        std::uint32_t kind, id;
        bool reads;
    };
    // The returned function captures by value, because id and b are gone by the time the case
    // runs.
    const auto blade = [](std::uint32_t id, Blade b) {
        return [=](CompanionGuest& g) { g.put_blade(id, b); };
    };
    const auto gun = [](std::uint32_t id, Gun b) {
        return [=](CompanionGuest& g) { g.put_gun(id, b); };
    };
    // Model 10 makes a gun record a bow, and its recoil field then holds the number of charge
    // levels.
    const auto bow = [](std::uint8_t levels, std::uint8_t set) {
        Gun b;
        b.model = 10;
        b.recoil_or_levels = levels;
        b.set = set;
        return b;
    };
    // Writes the float that a default Gun looks up through the deviation table, then places that
    // gun.
    const auto deviation = [](float value) {
        return [=](CompanionGuest& g) {
            g.put_float(CompanionGuest::kDeviationData + 0x20 + 16, value);
            g.put_gun(7, Gun{});
        };
    };
    // NaN compares false with everything, so a check that only rejects values below 0 or above 100
    // would let it through.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"blade 1149", blade(1149, {}), 5, 1149, true},
        {"blade 1150", blade(1150, {}), 5, 1150, false},
        {"blade 0", blade(0, {}), 5, 0, false},
        {"gun 353", gun(353, {}), 6, 353, true},
        {"gun 354", gun(354, {}), 6, 354, false},
        {"kind 4", blade(7, {}), 4, 7, false},
        {"class 10", gun(7, bow(3, 0)), 6, 7, true},
        {"class 11", blade(7, {.model = 11}), 5, 7, false},
        {"model 2048", blade(7, {.model = 2048}), 5, 7, false},
        {"rarity 9", blade(7, {.rarity = 9}), 5, 7, true},
        {"rarity 10", blade(7, {.rarity = 10}), 5, 7, false},
        {"multiplier 0",
         [](CompanionGuest& g) {
             // The multiplier must lie in 1 to 1000; zero would give a weapon without attack.
             g.put32(CompanionGuest::kMultiplier, 0);
             g.put_blade(7, {});
         },
         5, 7, false},
        {"multiplier 1000",
         [](CompanionGuest& g) {
             g.put32(CompanionGuest::kMultiplier, 1000);
             g.put_blade(7, {});
         },
         5, 7, true},
        {"multiplier 1001",
         [](CompanionGuest& g) {
             g.put32(CompanionGuest::kMultiplier, 1001);
             g.put_blade(7, {});
         },
         5, 7, false},
        {"raw attack 2000", blade(7, {.raw = 2000}), 5, 7, true},
        {"raw attack 2001", blade(7, {.raw = 2001}), 5, 7, false},
        {"raw attack 0", blade(7, {.raw = 0}), 5, 7, false},
        {"element 6", blade(7, {.element = 6}), 5, 7, false},
        {"status 4", blade(7, {.status = 4}), 5, 7, false},
        {"sharpness level 7", blade(7, {.sharpness_level = 7}), 5, 7, false},
        {"a falling sharpness row",
         [](CompanionGuest& g) {
             // A row is seven 16-bit values, 14 bytes, so this is the fourth value of row 1. The
             // values are running totals and may not fall from one to the next.
             g.put16(CompanionGuest::kSharpnessData + 14 * 1 + 6, 10);
             g.put_blade(7, {.sharpness_row = 1});
         },
         5, 7, false},
        {"sharpness over 1000",
         [](CompanionGuest& g) {
             // The seventh and last value of row 2, one above the limit of 1000.
             g.put16(CompanionGuest::kSharpnessData + 14 * 2 + 12, 1001);
             g.put_blade(7, {.sharpness_row = 2});
         },
         5, 7, false},
        {"an unaligned sharpness pointer",
         [](CompanionGuest& g) {
             // An offset of 2 would still suit 16-bit reads, but the pointer has to be a multiple
             // of 4.
             g.put32(CompanionGuest::kSharpnessRows, CompanionGuest::kSharpnessData + 2);
             g.put_blade(7, {});
         },
         5, 7, false},
        {"a sharpness pointer at its bound",
         [](CompanionGuest& g) {
             // Row 1 ends 28 bytes after the pointer: 0x09FFFFE4 + 0x1C = 0x0A000000, exactly the
             // end of the 32 MiB of RAM, so it still fits.
             g.put32(CompanionGuest::kSharpnessRows, 0x09FFFFE4);
             g.put_blade(7, {.sharpness_row = 1});
         },
         5, 7, true},
        {"a sharpness pointer past its bound",
         [](CompanionGuest& g) {
             // Four bytes further, the row would end at 0x0A000004, outside RAM.
             g.put32(CompanionGuest::kSharpnessRows, 0x09FFFFE8);
             g.put_blade(7, {.sharpness_row = 1});
         },
         5, 7, false},
        {"charge set 116", gun(7, bow(2, 116)), 6, 7, true},
        {"charge set 117", gun(7, bow(4, 117)), 6, 7, false},
        {"charge levels 1", gun(7, bow(1, 0)), 6, 7, false},
        {"charge levels 5", gun(7, bow(5, 0)), 6, 7, false},
        {"a charge code of 15",
         [&](CompanionGuest& g) {
             // Sets are four bytes long, so this is the third code of set 3, which a bow with
             // three levels uses.
             g.put8(CompanionGuest::kChargeSets + 4 * 3 + 2, 15);
             g.put_gun(7, bow(3, 3));
         },
         6, 7, false},
        {"bow element 6",
         gun(7,
             [&] {
                 Gun b = bow(3, 0);
                 b.element = 6;
                 return b;
             }()),
         6, 7, false},
        {"recoil 7", gun(7, {.recoil_or_levels = 7}), 6, 7, false},
        {"reload 5", gun(7, {.reload = 5}), 6, 7, false},
        {"ammunition set 57", gun(7, {.set = 57}), 6, 7, true},
        {"ammunition set 58", gun(7, {.set = 58}), 6, 7, false},
        {"deviation class 4", gun(7, {.deviation_class = 4}), 6, 7, false},
        {"deviation 100", deviation(100.0f), 6, 7, true},
        {"deviation 100.5", deviation(100.5f), 6, 7, false},
        {"deviation NaN", deviation(nan), 6, 7, false},
        {"deviation -1", deviation(-1.0f), 6, 7, false},
        {"an unaligned deviation pointer",
         [](CompanionGuest& g) {
             g.put32(CompanionGuest::kDeviation + 4, 0x09310002);
             g.put_gun(7, Gun{});
         },
         6, 7, false},
        {"a deviation pointer past its bound",
         [](CompanionGuest& g) {
             g.put32(CompanionGuest::kDeviation + 4, 0x09FFFFEC);
             g.put_gun(7, Gun{});
         },
         6, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new guest for each case, so that a damaged table or pointer does not reach the next
        // one.
        CompanionGuest g;
        c.lay_out(g);
        EXPECT_EQ(read_weapon(g.view(), c.kind, c.id).has_value(), c.reads);
    }
}

TEST(WeaponTreeRead, FieldsOfABladeABowAndABowgun) {
    CompanionGuest g;
    // Multipliers are 32-bit values indexed by weapon class, here class 3.
    g.put32(CompanionGuest::kMultiplier + 4 * 3, 480);
    // Class 3's row 1 rises to 100, 150, 200, 300, 400, 400, 1000; level 2 caps it at 250.
    const std::array<std::uint16_t, 7> row = {100, 150, 200, 300, 400, 400, 1000};
    // The offset 0x300 is where class 3's rows begin, and 14 more skips its row 0.
    for (std::uint32_t j = 0; j < 7; ++j)
        g.put16(CompanionGuest::kSharpnessData + 0x300 + 14 + 2 * j, row[j]);
    g.put_blade(40, {.model = 3,
                     .rarity = 5,
                     .raw = 333,
                     .sharpness_row = 1,
                     .sharpness_level = 2,
                     .element = 2,
                     .element_value = 25,
                     .status = 2,
                     .status_value = 9,
                     .special = 4});
    // Of the five links only 41 survives: 40 is the weapon itself, 0 is empty, the second 41 is a
    // repeat and 1501 is no valid id.
    g.put_upgrade(5, 40, {}, {41, 40, 0, 41, 1501});
    auto blade = read_weapon(g.view(), 5, 40);
    ASSERT_TRUE(blade);
    EXPECT_EQ(blade->weapon_class, 3u);
    EXPECT_EQ(blade->rarity, 5u);
    // Integer division drops the rest: 480 * 333 = 159840, which gives 1598.
    EXPECT_EQ(blade->attack, 480u * 333u / 100u);
    EXPECT_EQ(blade->special, 4u);
    // Both codes share one numbering, with status codes following the five elements: status 2
    // becomes 5 + 2 = 7.
    EXPECT_EQ(blade->elements, (std::array<std::uint32_t, 2>{2, 7}));
    // The tables hold tenths of the shown value, so 25 reads as 250 and 9 as 90.
    EXPECT_EQ(blade->element_values, (std::array<std::uint32_t, 2>{250, 90}));
    // Turns running totals into the length of each colour. Under the cap of 250 the row is 100,
    // 150, 200, 250, 250, 250, 250, and the differences are 100, 50, 50, 50 and three zeros.
    EXPECT_EQ(blade->sharpness, (std::array<std::uint32_t, 7>{100, 50, 50, 50, 0, 0, 0}));
    EXPECT_EQ(blade->next, std::vector<std::uint32_t>{41});

    // The double-element table overrides both codes at the first record of the weapon; a bit
    // that is not one power of two up to 128 leaves that code alone.
    const std::uint32_t at = CompanionGuest::kDoubleElement;
    // Records are ten bytes, this one the second: id, bit, value, bit, value. Bit 8 is 2 to the
    // power 3 and gives code 3 + 1 = 4 with 31 * 10 = 310. A 3 has two bits set, so the status
    // half keeps 7 and 90.
    g.put16(at + 10, 40).put16(at + 12, 8).put16(at + 14, 31).put16(at + 16, 3).put16(at + 18, 7);
    // A second record for the same weapon with other values. If the search went on past the first
    // match, both codes would read 1.
    g.put16(at + 20, 40).put16(at + 22, 1).put16(at + 24, 1).put16(at + 26, 1).put16(at + 28, 1);
    blade = read_weapon(g.view(), 5, 40);
    EXPECT_EQ(blade->elements, (std::array<std::uint32_t, 2>{4, 7}));
    EXPECT_EQ(blade->element_values, (std::array<std::uint32_t, 2>{310, 90}));
    // The highest bit accepted: 128 is 2 to the power 7, code 8.
    g.put16(at + 16, 128).put16(at + 18, 4);
    EXPECT_EQ(read_weapon(g.view(), 5, 40)->elements, (std::array<std::uint32_t, 2>{4, 8}));
    // A power of two, but past 128, so the weapon's own status code 7 comes back.
    g.put16(at + 16, 256);
    EXPECT_EQ(read_weapon(g.view(), 5, 40)->elements, (std::array<std::uint32_t, 2>{4, 7}));

    // Fills set 9 with codes 11 to 14; 14 is the largest accepted code, as 15 makes the weapon
    // unreadable.
    for (std::uint32_t k = 0; k < 4; ++k)
        g.put8(CompanionGuest::kChargeSets + 4 * 9 + k, static_cast<std::uint8_t>(k + 11));
    g.put_gun(12, {.model = 10,
                   .raw = 150,
                   .recoil_or_levels = 4,
                   .set = 9,
                   .element = 5,
                   .element_value = 12,
                   .mask = 0x80000001});
    const auto bow = read_weapon(g.view(), 6, 12);
    ASSERT_TRUE(bow);
    EXPECT_EQ(bow->weapon_class, 10u);
    EXPECT_EQ(bow->charge_levels, 4u);
    EXPECT_EQ(bow->charges, (std::array<std::uint32_t, 4>{11, 12, 13, 14}));
    EXPECT_EQ(bow->elements, (std::array<std::uint32_t, 2>{5, 0}));
    EXPECT_EQ(bow->element_values[0], 120u);
    EXPECT_EQ(bow->ammo_mask, 0x80000001u);
    // The shared field was read as charge levels, so recoil must stay zero and not repeat the 4.
    EXPECT_EQ(bow->recoil, 0u);

    // An ammunition set has 32 one-byte magazine sizes. Each holds its own index, so a shift by
    // one would show in the last.
    for (std::uint32_t k = 0; k < 32; ++k)
        g.put8(CompanionGuest::kAmmoSets + 32 * 5 + k, static_cast<std::uint8_t>(k));
    g.put_gun(13, {.model = 1,
                   .deviation_class = 3,
                   .raw = 90,
                   .recoil_or_levels = 6,
                   .set = 5,
                   .reload = 4,
                   .mask = 0xF0});
    const auto bowgun = read_weapon(g.view(), 6, 13);
    ASSERT_TRUE(bowgun);
    EXPECT_EQ(bowgun->recoil, 6u);
    EXPECT_EQ(bowgun->reload, 4u);
    EXPECT_EQ(bowgun->deviation, 30.0f);
    EXPECT_EQ(bowgun->magazines[31], 31u);
    EXPECT_EQ(bowgun->ammo_mask, 0xF0u);
    // Guns have no sharpness row; the seven lengths stay zero.
    EXPECT_EQ(bowgun->sharpness, (std::array<std::uint32_t, 7>{}));
}

// Where a weapon should stand in the chart: the column is its depth in the family, the row its
// line.
struct Expected {
    std::uint32_t id, column, row;
};

// Families of blades laid out side by side; each case builds from one root.
class WeaponTreeFamilies : public ::testing::Test {
protected:
    // The families share one guest but no links, so a chart built from one root must not contain
    // weapons of another.
    void SetUp() override {
        // A lone weapon.
        g.put_blade(1, {});
        // 10 -> 11 -> 13 and 12 -> 13: 13 follows the later of its two parents.
        for (std::uint32_t id : {10, 11, 12, 13}) g.put_blade(id, {});
        g.put_upgrade(5, 10, {}, {11});
        g.put_upgrade(5, 11, {{200, 3}}, {13});
        g.put_upgrade(5, 12, {}, {13});
        g.put_upgrade(5, 13, {{201, 1}, {202, 2}}, {});
        // 20 -> 21 <-> 22 -> 23: the cycle and what hangs from it are left out; 20 -> 24 stays.
        for (std::uint32_t id : {20, 21, 22, 23, 24}) g.put_blade(id, {});
        // Two targets from one weapon: the branch to 21 runs into the cycle and is dropped, while
        // 24 is reached without it.
        g.put_upgrade(5, 20, {}, {21, 24});
        g.put_upgrade(5, 21, {}, {22});
        g.put_upgrade(5, 22, {}, {21, 23});
        g.put_upgrade(5, 24, {{203, 4}}, {});
        // 30 -> 31, where 31 does not read.
        g.put_blade(30, {});
        // Rarity 10 is over the limit, so the link from 30 points at a weapon that cannot be read.
        g.put_blade(31, {.rarity = 10});
        g.put_upgrade(5, 30, {}, {31});
        // 40 -> 41: 41's upgrade has a zero item with a quantity in its second pair.
        g.put_blade(40, {});
        g.put_blade(41, {});
        g.put_upgrade(5, 40, {}, {41});
        // A zero item with a zero quantity would merely be an unused pair. With a quantity of 5
        // the list contradicts itself and is refused whole, including the sound pairs around it.
        g.put_upgrade(5, 41, {{204, 1}, {0, 5}, {205, 1}}, {});
        // Crafting rows: a gun row for blade 10 first, then two blade rows for it.
        g.put_crafting(CompanionGuest::kCrafting, 3, 6, 10, {{300, 1}});
        // The arguments after the table are row, kind and weapon id. This is the lowest row for
        // blade 10; row 3 has the same id but kind 6.
        g.put_crafting(CompanionGuest::kCrafting, 5, 5, 10, {{301, 2}, {302, 3}});
        g.put_crafting(CompanionGuest::kCrafting, 9, 5, 10, {{303, 1}});
        // The table's last row, so the search has to include it; row 1504 below is the first one
        // outside.
        g.put_crafting(CompanionGuest::kCrafting, 1503, 5, 12, {{304, 999}});
        g.put_crafting(CompanionGuest::kCrafting, 1504, 5, 1, {{305, 1}});  // past the table
    }
    CompanionGuest g;
};

// The chart covers the whole family and not just what follows the root. From 13 it goes back to 10
// and 12, which start in column 0; 13 stands in column 2, one past 11, the deeper of its parents.
TEST_F(WeaponTreeFamilies, LayOutColumnsRowsAndEdges) {
    struct Case {
        const char* what;
        std::uint32_t root;
        std::vector<Expected> nodes;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    };
    const std::vector<Case> cases = {
        {"a root that does not read", 31, {}, {}},
        {"a lone weapon", 1, {{1, 0, 0}}, {}},
        {"two parents",
         13,
         {{10, 0, 0}, {11, 1, 0}, {12, 0, 1}, {13, 2, 0}},
         {{10, 11}, {11, 13}, {12, 13}}},
        {"a cycle", 23, {{20, 0, 0}, {24, 1, 0}}, {{20, 24}}},
        {"a link to an unreadable id", 30, {{30, 0, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Chart chart = build(g.view(), 5, c.root);
        EXPECT_EQ(chart.kind, 5u);
        // The root stays the weapon asked for even when it is not among the nodes, as with 23,
        // which hangs from the cycle.
        EXPECT_EQ(chart.root, c.root);
        std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> got, want;
        for (const Node& n : chart.nodes) got.emplace_back(n.id, n.column, n.row);
        for (const Expected& e : c.nodes) want.emplace_back(e.id, e.column, e.row);
        // Compared as ordered lists, so the order of the nodes is part of what is checked, not
        // just their places.
        EXPECT_EQ(got, want);
        EXPECT_EQ(chart.edges, c.edges);
    }
}

// A node takes its materials either from its own upgrade list or from a crafting row, and upgrade
// says which. With 1 the recipe index is the weapon's own id; with 0 it is the crafting row, as
// with row 5 for blade 10.
TEST_F(WeaponTreeFamilies, MaterialsOfUpgradesAndCrafts) {
    struct Case {
        std::uint32_t root, id;
        std::uint32_t upgrade, recipe_index, count;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> materials;
    };
    const std::vector<Case> cases = {
        {13, 10, 0, 5, 2, {{301, 2}, {302, 3}}},  // first blade row, not the gun row
        {13, 11, 1, 11, 1, {{200, 3}}},
        {13, 12, 0, 1503, 1, {{304, 999}}},
        {13, 13, 1, 13, 2, {{201, 1}, {202, 2}}},
        {1, 1, 0, 0, 0, {}},  // no crafting row inside the table
        {41, 40, 0, 0, 0, {}},
        {41, 41, 0, 41, 0, {}},  // the bad second pair voids the whole list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Chart chart = build(g.view(), 5, c.root);
        const auto node = std::find_if(chart.nodes.begin(), chart.nodes.end(),
                                       [&](const Node& n) { return n.id == c.id; });
        // Must stop the test here, because the lines below dereference the iterator.
        ASSERT_NE(node, chart.nodes.end());
        EXPECT_EQ(node->upgrade, c.upgrade);
        EXPECT_EQ(node->recipe_index, c.recipe_index);
        // Asserted and not just expected, so the loop does not index materials by a count that is
        // wrong.
        ASSERT_EQ(node->material_count, c.count);
        for (std::uint32_t k = 0; k < c.count; ++k) EXPECT_EQ(node->materials[k], c.materials[k]);
    }
}

// The hook tests' clock in nanoseconds. It is a global because the clock function below captures
// nothing.
std::int64_t now_ns = 0;

// The hooks keep one chart in state shared by the whole process: a capture stores it, frame
// maintains it, and available and snapshot read it. Each test starts with the menu on blade 50,
// whose upgrade is 51.
class WeaponTreeHooks : public ::testing::Test {
protected:
    static constexpr std::uint32_t kMenu = 0x09400000;
    static constexpr std::uint32_t kEntries = 0x09410000;
    static constexpr std::uint32_t kGrid = 0x09420000;

    void SetUp() override {
        now_ns = 10'000'000'000;
        varnel::tq::set_steady_clock([] { return now_ns; });
        set_enabled(true);
        g.load_hub();
        g.put_blade(50, {});
        g.put_blade(51, {});
        g.put_upgrade(5, 50, {}, {51});
        // The menu object holds a byte that must be 2 at +32, the address of its entries at +16
        // and the cursor, here 3, at +64.
        g.put8(kMenu + 32, 2).put32(kMenu + 16, kEntries).put32(kMenu + 64, 3);
        point_menu_at(5, 50);
        g.reg(quorvex::AllegrexContext::kA0, kMenu);
    }
    void TearDown() override {
        // Turned off so that no chart outlives the test, before the clock it is aged by is taken
        // away.
        set_enabled(false);
        varnel::tq::set_steady_clock({});
    }
    void point_menu_at(std::uint8_t kind, std::uint16_t id) {
        // Entries are 16 bytes, so the cursor's entry 3 begins at +48, with the kind at +10 and
        // the id at +12 in it.
        g.put8(kEntries + 16 * 3 + 10, kind).put16(kEntries + 16 * 3 + 12, id);
    }
    CompanionGuest g;
};

TEST_F(WeaponTreeHooks, SmithyListCapturesAndDropsTheChart) {
    EXPECT_FALSE(available());
    capture_menu(g.context, g.view());
    ASSERT_TRUE(available());
    auto chart = snapshot();
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->root, 50u);
    ASSERT_EQ(chart->nodes.size(), 2u);
    EXPECT_EQ(chart->nodes[0].rarity, 3u);

    // The same weapon on every frame keeps the built chart: a changed table is not read again.
    g.put_blade(50, {.rarity = 8});
    // Three frames of 16 ms stay well inside the 300 ms for which a chart is kept, so age plays no
    // part here.
    for (int i = 0; i < 3; ++i) {
        now_ns += 16'000'000;
        capture_menu(g.context, g.view());
        frame(g.view());
    }
    // Still the rarity from the first build, although the table now says 8.
    EXPECT_EQ(snapshot()->nodes[0].rarity, 3u);

    point_menu_at(2, 50);  // armour
    capture_menu(g.context, g.view());
    EXPECT_FALSE(available());
    EXPECT_FALSE(snapshot());

    point_menu_at(5, 50);  // a dropped chart is rebuilt on return
    capture_menu(g.context, g.view());
    // Leaving the weapon dropped the chart, so coming back reads the tables again and finds the
    // new rarity.
    EXPECT_EQ(snapshot()->nodes[0].rarity, 8u);
    point_menu_at(5, 0);  // an empty slot
    capture_menu(g.context, g.view());
    EXPECT_FALSE(snapshot());

    point_menu_at(5, 31);  // a root that does not read: a chart without nodes
    capture_menu(g.context, g.view());
    ASSERT_TRUE(snapshot());
    // The two queries differ here: snapshot hands out the empty chart, while available asks for at
    // least one node.
    EXPECT_TRUE(snapshot()->nodes.empty());
    EXPECT_FALSE(available());
}

TEST_F(WeaponTreeHooks, SmithyListGates) {
    struct Case {
        const char* what;
        std::function<void(CompanionGuest&)> change;
    };
    // Each entry breaks one condition of a menu that would otherwise capture. In the last, entry 3
    // starts at 0x09FFFFF4 and its 16 bytes would end at 0x0A000004, four past RAM.
    const std::vector<Case> cases = {
        {"hub overlay gone", [](CompanionGuest& g) { g.load_hub(false); }},
        {"menu byte not 2", [](CompanionGuest& g) { g.put8(kMenu + 32, 3); }},
        {"menu unaligned",
         [](CompanionGuest& g) { g.reg(quorvex::AllegrexContext::kA0, kMenu + 2); }},
        {"menu past its bound",
         [](CompanionGuest& g) { g.reg(quorvex::AllegrexContext::kA0, 0x09FFFF94); }},
        {"menu below RAM's game part",
         [](CompanionGuest& g) { g.reg(quorvex::AllegrexContext::kA0, 0x087FFFF0); }},
        {"cursor 8192", [](CompanionGuest& g) { g.put32(kMenu + 64, 8192); }},
        {"entries past their bound",
         [](CompanionGuest& g) { g.put32(kMenu + 16, 0x09FFFFF0 - 16 * 3 + 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Setting the switch also discards a chart, so a capture from an earlier case cannot be
        // mistaken for one from this case.
        set_enabled(true);
        CompanionGuest copy;
        copy.load_hub();
        copy.put_blade(50, {});
        copy.put8(kMenu + 32, 2).put32(kMenu + 16, kEntries).put32(kMenu + 64, 3);
        copy.put8(kEntries + 16 * 3 + 10, 5).put16(kEntries + 16 * 3 + 12, 50);
        copy.reg(quorvex::AllegrexContext::kA0, kMenu);
        // Applied last, over the valid layout, so that the setup does not overwrite the broken
        // value.
        c.change(copy);
        capture_menu(copy.context, copy.view());
        EXPECT_FALSE(snapshot());
    }
    // The fixture's own guest passes every gate, so only the switch can be what stops this
    // capture.
    set_enabled(false);
    capture_menu(g.context, g.view());
    EXPECT_FALSE(snapshot());
}

// The site, the return address and three bytes of the grid object must all match; each failing
// case changes just one of them. The weapon then comes from the item box, at the index the grid
// holds at +64.
TEST_F(WeaponTreeHooks, GridTextActsOnlyAtItsSite) {
    struct Case {
        std::uint32_t site, ra;
        std::array<std::uint8_t, 3> bytes;  // object +32, +33, +37
        bool captures;
    };
    const std::vector<Case> cases = {
        {kGridTextSite, kGridTextReturn, {2, 6, 1}, true},
        {0x088915B0, kGridTextReturn, {2, 6, 1}, false},
        {kGridTextSite, kGridTextReturn + 4, {2, 6, 1}, false},
        {kGridTextSite, kGridTextReturn, {3, 6, 1}, false},
        {kGridTextSite, kGridTextReturn, {2, 5, 1}, false},
        {kGridTextSite, kGridTextReturn, {2, 6, 0}, false},
    };
    g.put_box_entry(7, 1, 5, 51);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.site << " " << c.ra << " "
                                        << int(c.bytes[0]) << int(c.bytes[1]) << int(c.bytes[2]));
        // The first case captures a chart and the clock does not move, so without this the later
        // cases would still find it.
        set_enabled(true);
        g.put8(kGrid + 32, c.bytes[0]).put8(kGrid + 33, c.bytes[1]).put8(kGrid + 37, c.bytes[2]);
        g.put32(kGrid + 64, 7);
        g.reg(quorvex::AllegrexContext::kS1, kGrid).reg(quorvex::AllegrexContext::kRa, c.ra);
        capture_grid_text(g.context, g.view(), c.site);
        const auto chart = snapshot();
        EXPECT_EQ(chart.has_value(), c.captures);
        if (chart) {
            EXPECT_EQ(chart->root, 51u);
        }
    }
    set_enabled(true);
    // The last case left a zero at +37, so the matching bytes are written again; otherwise the two
    // checks below would pass for the wrong reason.
    g.put8(kGrid + 32, 2).put8(kGrid + 33, 6).put8(kGrid + 37, 1);
    g.reg(quorvex::AllegrexContext::kRa, kGridTextReturn);
    // The box has entries 0 to 999, so 1000 is the first index outside it.
    g.put32(kGrid + 64, 1000);
    capture_grid_text(g.context, g.view(), kGridTextSite);
    EXPECT_FALSE(snapshot());
    g.put32(kGrid + 64, 7);
    g.put32(CompanionGuest::kPlayerPointer, 0x09F96904);  // the box would pass RAM's end
    capture_grid_text(g.context, g.view(), kGridTextSite);
    EXPECT_FALSE(snapshot());
}

TEST_F(WeaponTreeHooks, FrameDropsAStaleChartAndMarksOwnedWeapons) {
    capture_menu(g.context, g.view());
    g.put_box_entry(0, 1, 5, 51);
    g.put_box_entry(1, 2, 5, 50);    // not occupied
    g.put_box_entry(999, 1, 6, 50);  // another kind
    // Exactly 300 ms after the capture the chart still counts as fresh; the 301 ms further down do
    // not.
    now_ns += 300'000'000;
    frame(g.view());
    ASSERT_TRUE(available());
    auto chart = snapshot();
    ASSERT_TRUE(chart);
    // Node 0 is blade 50. Box entry 1 names it but is not marked occupied, and entry 999 has the
    // id under kind 6, so neither makes it owned.
    EXPECT_EQ(chart->nodes[0].owned, 0);
    EXPECT_EQ(chart->nodes[1].owned, 1);

    g.put_box_entry(1, 1, 5, 50);
    g.put_box_entry(0, 0, 5, 51);
    // The flags are worked out anew on each frame, so a weapon that leaves the box loses its mark
    // as well.
    frame(g.view());
    chart = snapshot();
    EXPECT_EQ(chart->nodes[0].owned, 1);
    EXPECT_EQ(chart->nodes[1].owned, 0);

    // Not a multiple of 4, so the box cannot be read and the flags of the last good frame stay.
    g.put32(CompanionGuest::kPlayerPointer, 0x09200002);  // a bad box leaves the flags
    frame(g.view());
    EXPECT_EQ(snapshot()->nodes[0].owned, 1);

    now_ns += 1'000'000;  // 301 ms after the capture
    EXPECT_FALSE(available());
    EXPECT_FALSE(snapshot());
    frame(g.view());
    // Back at 300 ms, where the chart would be fresh again if frame had kept it.
    now_ns -= 1'000'000;
    EXPECT_FALSE(snapshot());  // dropped, not merely hidden

    capture_menu(g.context, g.view());  // the same weapon builds again
    ASSERT_TRUE(snapshot());
    g.load_hub(false);
    frame(g.view());
    // The hub returns before the check, so an empty snapshot means that frame dropped the chart
    // while the hub was away.
    g.load_hub(true);
    EXPECT_FALSE(snapshot());
}

}  // namespace
