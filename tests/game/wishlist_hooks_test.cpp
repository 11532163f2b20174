// The wishlist in the running game: the smithy hooks called as translated code calls them, the
// frame step, the pin triggers and what lands in the pin file, on a real guest memory.

#include "game/wishlist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/frame_hub.h"
#include "game/steady_clock.h"
#include "game/weapon_tree.h"
#include "tests/game/companion_guest.h"
#include "tests/support/output_text.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace varnel::tq::wishlist;
using skrq_test::CompanionGuest;
std::string file_text(const fs::path& path) { return varnel::testing_support::read_text(path); }
using Ctx = quorvex::AllegrexContext;

// The clock lambda in SetUp has no captures, so the time it returns must be at namespace scope.
std::int64_t now_ns = 0;
constexpr std::int64_t kMs = 1'000'000;

// The tests set guest memory and registers, call the hook that would read them, and then step
// frame, which carries out what was requested. Trigger presses in particular only leave a request;
// pinning, printing and writing the file happen in the next smithy_frame.
class SmithyTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kMenu = 0x09400000;
    static constexpr std::uint32_t kRows = 0x09410000;
    static constexpr std::uint32_t kRow = kRows + 16 * 3;
    static constexpr std::uint32_t kNames = 0x09430000;
    static constexpr std::uint32_t kPlayer = CompanionGuest::kPlayer;

    void SetUp() override {
        now_ns = 20'000'000'000;
        varnel::tq::set_steady_clock([] { return now_ns; });
        set_enabled(true, folder / "wishlist");
        g.load_hub();
        const std::uint8_t character[16] = {'K', 'a', 'r', 'a', 1, 2, 3};
        g.put_bytes(kPlayer + 0x4A0, character);
        // The byte at +37 is the operation: 0 crafts, 1 upgrades, and 2 gives no selection. The
        // index at +64 makes kRow the selected row.
        g.put8(kMenu + 32, 2).put32(kMenu + 16, kRows).put32(kMenu + 64, 3).put8(kMenu + 37, 0);
        put_row("Iron Sword", 5, 40, 12);
        // Record 12 agrees with the row in type and equipment. Both must match, or the row gives
        // no selection.
        g.put_crafting(CompanionGuest::kCrafting, 12, 5, 40, {{300, 2}, {120, 5}});
        g.reg(Ctx::kA0, kMenu);
    }
    void TearDown() override {
        set_enabled(false, {});
        varnel::tq::set_steady_clock({});
    }

    // Writes the name to one shared place, so a new row replaces the old name too. The row keeps
    // the name's address at +4, the type at +10, the equipment at +12 and the recipe number at
    // +14.
    void put_row(const std::string& name, std::uint8_t type, std::uint16_t equipment,
                 std::uint16_t recipe) {
        g.put_text(kNames, name);
        g.put32(kRow + 4, kNames).put8(kRow + 10, type).put16(kRow + 12, equipment);
        g.put16(kRow + 14, recipe);
    }
    // One game frame with the smithy list on screen; what the frame step printed.
    std::string smithy_frame(std::int64_t step_ms = 16) {
        now_ns += step_ms * kMs;
        capture_menu(g.context, g.view());
        testing::internal::CaptureStdout();
        frame(g.view());
        return testing::internal::GetCapturedStdout();
    }
    // Falls back to an empty string when there is no key, so a failed lookup shows as a mismatch
    // and not as an exception.
    std::string key(std::uint32_t slot = 0) {
        return pin_file_key(g.view(), kPlayer, slot).value_or("");
    }
    fs::path pin_file(std::uint32_t slot = 0) { return folder / "wishlist" / (key(slot) + ".txt"); }
    // Fills an item slot of four bytes, the item first and then its quantity.
    void give(std::uint32_t slot, std::uint16_t item, std::uint16_t quantity) {
        g.put16(kPlayer + 0x3428 + 4 * slot, item).put16(kPlayer + 0x3428 + 4 * slot + 2, quantity);
    }

    skrq_test::TempFolder folder{"wishlist-hooks"};
    CompanionGuest g;
};

TEST_F(SmithyTest, TriggersPinAndUnpinTheSelection) {
    EXPECT_EQ(smithy_frame(), "");
    const View v = view(false);
    ASSERT_TRUE(v.smithy);
    ASSERT_TRUE(v.selected);
    EXPECT_EQ(v.selected->name, "Iron Sword");
    EXPECT_EQ(v.selected->key, (Key{0, 1, 12, 5, 40}));
    EXPECT_EQ(v.key, key());

    // The first call has both triggers up, which lets the next one count as a press. The result 3
    // means that both triggers are taken from the game, even while neither is down.
    EXPECT_EQ(triggers(false, false, true), 3u);  // released since activation
    // Exactly 200 ms after the frame step still counts; the end of this test shows that 201 ms
    // does not.
    now_ns += 200 * kMs;
    EXPECT_EQ(triggers(false, true, true), 3u);
    EXPECT_EQ(smithy_frame(), "[wishlist] pinned Iron Sword\n");
    EXPECT_EQ(file_text(pin_file()),
              file_text(SKRQ_SOURCE_DIR "/tests/game/wishlist_pinned.golden"));
    // No temporary file may remain beside the finished pin file.
    EXPECT_FALSE(fs::exists(pin_file().string() + ".tmp"));
    EXPECT_TRUE(view(false).selected_pinned);
    EXPECT_TRUE(pinned({0, 1, 12, 5, 40}));
    ASSERT_TRUE(has_pin_feedback());
    // Taking the feedback clears it, while has_pin_feedback only looks.
    const auto feedback = take_pin_feedback();
    EXPECT_TRUE(feedback->pinned);
    EXPECT_EQ(feedback->name, "Iron Sword");
    EXPECT_FALSE(has_pin_feedback());

    struct Press {
        bool left, right;
        const char* printed;
    };
    // Left unpins and right pins. Both together unpin when the selection is pinned, and do nothing
    // when it is not.
    for (const Press& p : {Press{true, false, "[wishlist] unpinned Iron Sword\n"},
                           Press{false, true, "[wishlist] pinned Iron Sword\n"},
                           Press{true, true, "[wishlist] unpinned Iron Sword\n"},
                           Press{true, true, ""}}) {  // nothing left to unpin
        SCOPED_TRACE(p.printed);
        // Both triggers are let go before each press, because only a change from up to down
        // counts.
        EXPECT_EQ(triggers(false, false, true), 3u);
        EXPECT_EQ(triggers(p.left, p.right, true), 3u);
        EXPECT_EQ(smithy_frame(), p.printed);
    }
    // After the header comes the number of pins, so an emptied list still leaves a file with a 0.
    EXPECT_EQ(file_text(pin_file()), "TQWISHLIST 1\n0\n");
    EXPECT_FALSE(pinned({0, 1, 12, 5, 40}));

    // Held since the previous call: no new press.
    EXPECT_EQ(triggers(false, true, true), 3u);
    EXPECT_EQ(triggers(false, true, true), 3u);
    EXPECT_EQ(smithy_frame(), "");

    // A trigger held across activation does not count.
    EXPECT_EQ(triggers(false, true, false), 0u);
    EXPECT_EQ(triggers(false, true, true), 3u);
    EXPECT_EQ(smithy_frame(), "");

    // 201 ms after the frame step: nothing consumed, nothing requested.
    EXPECT_EQ(triggers(false, false, true), 3u);
    now_ns += 201 * kMs;
    EXPECT_EQ(triggers(false, true, true), 0u);
    EXPECT_EQ(smithy_frame(), "");
    EXPECT_FALSE(pinned({0, 1, 12, 5, 40}));
}

TEST_F(SmithyTest, TheCameraDriversTriggersReachTheWishlist) {
    const auto* driver = varnel::tq::portrait_camera_driver();
    ASSERT_TRUE(driver->triggers);
    smithy_frame();
    EXPECT_EQ(driver->triggers(false, false, true), 3u);
    EXPECT_EQ(driver->triggers(false, true, true), 3u);
    EXPECT_EQ(smithy_frame(), "[wishlist] pinned Iron Sword\n");
    set_enabled(false, {});
    EXPECT_EQ(driver->triggers(false, false, false), 3u);  // always both, whatever the wishlist
}

TEST_F(SmithyTest, NoSaveNoFileNothingConsumed) {
    // An identity block of zeros means that no save is being played, so there is nothing to name a
    // pin file after.
    g.fill(kPlayer + 0x4A0, 16, 0);
    smithy_frame();
    EXPECT_FALSE(view(false).smithy);
    EXPECT_EQ(triggers(false, false, true), 0u);
    EXPECT_EQ(triggers(false, true, true), 0u);
    smithy_frame();
    EXPECT_FALSE(fs::exists(folder / "wishlist"));
    EXPECT_FALSE(toggle_pin(Recipe{{0, 1, 12, 5, 40}, "Iron Sword", {{1, 1}}}));
}

TEST_F(SmithyTest, GunsPinAndBadTablesGiveNoSelection) {
    struct Case {
        const char* what;
        std::uint8_t type, operation;
        std::uint16_t equipment, recipe;
        bool selected;
    };
    for (const Case& c :
         {Case{"a gun", 6, 0, 40, 12, true}, Case{"the record's type differs", 4, 0, 40, 12, false},
          Case{"the record's equipment differs", 5, 0, 41, 12, false},
          Case{"operation 2", 5, 2, 40, 12, false}, Case{"equipment 0", 5, 0, 0, 12, false}}) {
        SCOPED_TRACE(c.what);
        // The record is now type 6 with equipment 40, so the gun's row is the one that agrees with
        // it in both.
        g.put_crafting(CompanionGuest::kCrafting, 12, 6, 40, {{300, 2}, {120, 5}});
        put_row("Bowgun", c.type, c.equipment, c.recipe);
        g.put8(kMenu + 37, c.operation);
        smithy_frame();
        EXPECT_EQ(view(false).smithy, c.selected);
        EXPECT_EQ(triggers(false, false, true), c.selected ? 3u : 0u);
        // The press is made in every case, to show that without a selection it leaves no request
        // behind for the next frame.
        triggers(false, true, true);
        EXPECT_EQ(smithy_frame(), c.selected ? "[wishlist] pinned Bowgun\n" : "");
    }
    EXPECT_TRUE(pinned({0, 1, 12, 6, 40}));

    // An upgrade reads the upgrade table of the equipment.
    g.put_upgrade(5, 40, {{9, 4}, {0, 0}, {8, 1}}, {});
    // The recipe number 4000 must play no part here: the key takes its third number from the
    // equipment, 40.
    put_row("Iron Sword+", 5, 40, 4000);
    g.put8(kMenu + 37, 1);
    smithy_frame();
    ASSERT_TRUE(view(false).selected);
    EXPECT_EQ(view(false).selected->key, (Key{1, 1, 40, 5, 40}));
    EXPECT_EQ(view(false).selected->materials, (std::vector<Material>{{9, 4}, {8, 1}}));
    g.put_upgrade(5, 40, {{9, 4}, {0, 3}}, {});  // a zero item with a quantity
    smithy_frame();
    EXPECT_FALSE(view(false).selected);
}

TEST_F(SmithyTest, CraftUnpinsAndDropsTheReadyNotices) {
    // The bag covers each pin taken by itself: the sword needs 2 and 5, the helm 1 of item 120.
    // Readiness does not set aside materials for another pin.
    give(0, 300, 2);
    give(1, 120, 5);
    smithy_frame();
    ASSERT_TRUE(toggle_pin(view(false).selected.value()));
    ASSERT_TRUE(toggle_pin(Recipe{{0, 0, 77, 2, 9}, "Helm", {{120, 1}}}));
    g.load_hub(false);
    g.load_quest_overlay();
    frame(g.view());  // away from the village
    g.load_hub();
    smithy_frame();  // back: both are announced ready
    EXPECT_EQ(view(false).notices, (std::vector<Notice>{{Notice::kReady, 0, 0, "Iron Sword"},
                                                        {Notice::kReady, 0, 0, "Helm"}}));

    const std::uint32_t box_index = 4;
    // The upper bits are filled on purpose. Only the low half of S2 counts, 0x28 or equipment 40,
    // and only the low byte of S3, type 5. Register 20 is S4 and holds the menu.
    g.reg(Ctx::kS1, box_index).reg(Ctx::kS2, 0xFFFF0028).reg(Ctx::kS3, 0x105).reg(20, kMenu);
    // With 0 in its first field the box entry does not hold the weapon, so this must not pass for
    // a finished craft: the pin stays and nothing is printed.
    g.put_box_entry(box_index, 0, 5, 40);
    testing::internal::CaptureStdout();
    capture_craft(g.context, g.view());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(pinned({0, 1, 12, 5, 40}));
    EXPECT_FALSE(take_crafted_notice());

    g.put_box_entry(box_index, 1, 5, 40);
    testing::internal::CaptureStdout();
    capture_craft(g.context, g.view());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[wishlist] crafted, unpinned Iron Sword\n");
    EXPECT_FALSE(pinned({0, 1, 12, 5, 40}));
    // Only the crafted item's notice goes. Looking with view(false) at the start did not use up
    // the other one.
    EXPECT_EQ(view(false).notices, (std::vector<Notice>{{Notice::kReady, 0, 0, "Helm"}}));
    EXPECT_FALSE(view(false).selected_pinned);
    EXPECT_TRUE(has_crafted_notice());
    EXPECT_TRUE(take_crafted_notice());
    EXPECT_FALSE(take_crafted_notice());
    EXPECT_EQ(file_text(pin_file()), "TQWISHLIST 1\n1\n0 0 77 2 9 \"Helm\" 1 120 1\n");
}

TEST_F(SmithyTest, MarkersAreCappedAndRefreshTheirTime) {
    smithy_frame();
    ASSERT_TRUE(toggle_pin(view(false).selected.value()));
    smithy_frame();
    ASSERT_TRUE(view(false).selected_pinned);
    // A second copy of the name at another address, so the match has to be made on the text and
    // not on the pointer.
    g.put_text(kNames + 0x100, "Iron Sword");
    g.reg(Ctx::kA3, kNames + 0x100).reg(Ctx::kT1, 0).reg(Ctx::kA2, 100);
    const auto mark_at = [&](std::uint32_t x) {
        g.reg(Ctx::kA1, x);
        capture_text(g.context, g.view(), 0x08891000);
    };
    for (std::uint32_t i = 0; i < 32; ++i) mark_at(240 + i);
    EXPECT_EQ(view(false).markers.size(), 32u);
    // A marker sits 8 left of the text and 6 below its position: 240 and 100 become 232 and 106.
    EXPECT_EQ(view(false).markers[0], (Marker{232, 106}));

    now_ns += 90 * kMs;
    mark_at(240);  // an equal marker leaves the time alone
    now_ns += 60 * kMs;
    EXPECT_TRUE(view(false).markers.empty());  // 150 ms since the last new marker

    // Going back to 90 ms after the last new marker brings the hidden ones back, since view leaves
    // expired markers out without deleting them.
    now_ns -= 60 * kMs;
    mark_at(300);  // the 33rd is not kept but refreshes the time
    now_ns += 60 * kMs;
    const View v = view(false);
    EXPECT_EQ(v.markers.size(), 32u);
    EXPECT_EQ(std::count(v.markers.begin(), v.markers.end(), Marker{292, 106}), 0);

    // Left of the list or below it a pinned name is no marker.
    set_enabled(true, folder / "wishlist");
    // Only 92 ms pass between the last refresh and the final check, so the old 32 must really be
    // gone and not just expired.
    smithy_frame();
    smithy_frame();
    // 239 is one short of the leftmost position that counts, as the marker at 240 above showed.
    // The next call keeps 240 but moves down to 190, below the list.
    g.reg(Ctx::kA1, 239);
    capture_text(g.context, g.view(), 0x08891000);
    g.reg(Ctx::kA1, 240).reg(Ctx::kA2, 190);
    capture_text(g.context, g.view(), 0x08891000);
    EXPECT_TRUE(view(false).markers.empty());
}

TEST_F(SmithyTest, MaterialRowsMarkThePinnedSelectionsMaterials) {
    smithy_frame();
    ASSERT_TRUE(toggle_pin(view(false).selected.value()));
    smithy_frame();
    const std::uint32_t row = 0x09440000;
    g.put16(row, 120).put16(row + 4, 300);
    // Only the low half of S0 is the x position, 0x64 or 100. The marker lands 7 to the left and 6
    // below, at 93 and 56. Both materials give this same marker, so it is kept once.
    g.reg(Ctx::kS0, 0xFFFF0064).reg(Ctx::kS1, 50).reg(Ctx::kS2, row).reg(Ctx::kS3, row);
    capture_material(g.context, g.view(), false);  // item at row + 4
    capture_material(g.context, g.view(), true);   // item at row
    g.reg(Ctx::kS2, row + 1);                      // odd: ignored
    g.reg(Ctx::kS1, 60);
    capture_material(g.context, g.view(), false);
    EXPECT_EQ(view(false).markers, (std::vector<Marker>{{93, 56}}));

    // A material name drawn beside the selection marks it too, once the name is known.
    item_name(120, "Ore");
    g.put_text(kNames + 0x200, "Ore");
    // For this caller the text's address is in T0 and not in A3, and an x of 50 is allowed
    // although the list starts at 240.
    g.reg(Ctx::kA1, 50).reg(Ctx::kA2, 200).reg(Ctx::kT0, kNames + 0x200).reg(Ctx::kT1, 0);
    capture_text(g.context, g.view(), 0x088915B0);
    EXPECT_EQ(view(false).markers.back(), (Marker{42, 206}));
}

TEST_F(SmithyTest, SlotsLoadTheirOwnFiles) {
    fs::create_directories(folder / "wishlist");
    // The file is written before the first frame, so slot 1 has a pin that slots 0 and 3 lack. Its
    // key matches the row, although its materials differ from the recipe.
    std::ofstream(pin_file(1), std::ios::binary)
        << "TQWISHLIST 1\n1\n0 1 12 5 40 \"Iron Sword\" 1 9 9\n";
    smithy_frame();
    EXPECT_FALSE(pinned({0, 1, 12, 5, 40}));
    select_slot(3);
    smithy_frame();
    EXPECT_FALSE(pinned({0, 1, 12, 5, 40}));
    select_slot(1);
    EXPECT_FALSE(pinned({0, 1, 12, 5, 40}));  // at the next frame
    smithy_frame();
    EXPECT_TRUE(pinned({0, 1, 12, 5, 40}));
    EXPECT_EQ(view(false).key, key(1));
    select_slot(0);
    smithy_frame();
    EXPECT_FALSE(pinned({0, 1, 12, 5, 40}));
}

TEST_F(SmithyTest, QuestGainsBecomeNotices) {
    give(0, 300, 1);
    smithy_frame();
    ASSERT_TRUE(toggle_pin(view(false).selected.value()));
    g.load_hub(false);
    g.load_quest_overlay();
    g.put8(kPlayer + 0x2E, 2);  // on a quest
    // This frame takes the starting count of 1, so the next one, with 3 in the bag, reports a gain
    // of 2.
    frame(g.view());
    give(0, 300, 3);
    frame(g.view());
    // Passing true takes the notices; passing false only looks at them.
    const View v = view(true);
    EXPECT_TRUE(v.quest);
    EXPECT_EQ(v.notices, (std::vector<Notice>{{Notice::kGained, 300, 2, ""}}));
    EXPECT_TRUE(view(false).notices.empty());  // consumed
}

TEST(WishlistGuestReads, TextsAndCounts) {
    CompanionGuest g;
    const std::string longest(255, 'x');
    g.put_text(0x09500000, "Ore");
    g.put_text(0x09500100, "A\x01");
    // 256 characters before the zero byte are one too many, while the 255 of longest are still
    // accepted. A text that is too long reads as empty and is not cut short.
    g.fill(0x09500200, 256, 'y');
    g.put8(0x09500300, 0);
    g.put_text(0x09500400, longest);
    g.put_text(0x09FFFEFF, "");
    g.put_text(0x09500500, "B\x7F");
    struct Case {
        std::uint32_t address;
        std::string text;
    };
    // A control character, including 0x7F, makes the whole text empty, not just the part after it.
    // The last two addresses lie outside the console's user memory.
    for (const Case& c : {Case{0x09500000, "Ore"}, Case{0x09500100, ""}, Case{0x09500200, ""},
                          Case{0x09500400, longest}, Case{0x09500500, ""}, Case{0x09FFFF00, ""},
                          Case{0x087FFFFF, ""}, Case{0xFFFFFFFF, ""}}) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(read_text(g.view(), c.address), c.text);
    }

    const std::uint32_t p = CompanionGuest::kPlayer;
    const auto slot = [&](std::uint32_t at, std::uint16_t item, std::uint16_t quantity) {
        g.put16(at, item).put16(at + 2, quantity);
    };
    slot(p + 0x3428, 5, 99);
    // Slot 999 is the last of the box: 1000 slots of 4 bytes from 0x3428 end at 0x43C8, where the
    // pouch begins with 24 slots.
    slot(p + 0x3428 + 4 * 999, 5, 1);
    // A quantity above 99 makes the slot invalid, so it adds nothing and is not limited to 99.
    slot(p + 0x3428 + 4 * 10, 6, 100);
    slot(p + 0x3428 + 4 * 11, 2048, 5);
    slot(p + 0x3428 + 4 * 12, 0, 5);
    slot(p + 0x43C8, 7, 3);
    slot(p + 0x43C8 + 4 * 23, 5, 2);
    slot(p + 0x43C8 + 4 * 24, 7, 50);  // past the pouch
    const Counts counts = count_items(g.view(), p);
    // 99 and 1 from the two ends of the box and 2 from the last pouch slot, which shows that both
    // ranges are read to their ends and summed.
    EXPECT_EQ(counts[5], 102u);
    EXPECT_EQ(counts[6], 0u);
    EXPECT_EQ(counts[7], 3u);
    EXPECT_EQ(counts[0], 0u);
}

}  // namespace
