// The wishlist's trace lines, switched on for this executable by SKRQ_WISHLIST_TRACE.

#include <gtest/gtest.h>

#include "game/steady_clock.h"
#include "game/wishlist.h"
#include "tests/game/companion_guest.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace varnel::tq::wishlist;
using skrq_test::CompanionGuest;

// Lives at namespace scope so that the clock lambda can read it without a capture; time moves only
// when the test changes it.
std::int64_t now_ns = 0;

// One menu is captured, a button is pressed 7.9 ms later, and the page is changed. The whole
// output is then compared as one string, so an extra, missing or reordered line fails the test.
TEST(WishlistTrace, MenuTriggerAndRequestLines) {
    now_ns = 5'000'000'000;
    varnel::tq::set_steady_clock([] { return now_ns; });
    skrq_test::TempFolder folder("wishlist-trace");
    set_enabled(true, folder.path());
    CompanionGuest g;
    g.load_hub();
    const std::uint8_t character[16] = {9};
    g.put_bytes(CompanionGuest::kPlayer + 0x4A0, character);
    // Rows are 16 bytes apart and index 2 is selected, so the row lies at 0x09410000 + 32, printed
    // as 09410020.
    const std::uint32_t menu = 0x09400000, rows = 0x09410000, row = rows + 16 * 2;
    // Bytes 33 to 37 come out as phase 4, kind 5, page 1, category 3 and operation 0, and the word
    // at offset 24 as count 17.
    g.put8(menu + 32, 2).put8(menu + 33, 4).put8(menu + 34, 5).put8(menu + 35, 1);
    g.put8(menu + 36, 3).put8(menu + 37, 0).put32(menu + 24, 17).put32(menu + 16, rows);
    g.put32(menu + 64, 2);
    g.put_text(0x09430000, "Bone Axe");
    g.put32(row + 4, 0x09430000).put8(row + 10, 5).put16(row + 12, 40).put16(row + 14, 12);
    g.put_crafting(CompanionGuest::kCrafting, 12, 5, 40, {{300, 2}});
    g.reg(quorvex::AllegrexContext::kA0, menu);

    testing::internal::CaptureStdout();
    capture_menu(g.context, g.view());
    capture_menu(g.context, g.view());  // the same menu state: no second line
    frame(g.view());
    // With both buttons up this call prints nothing; the next one, with the second button down,
    // gives the trigger line with pressed=2.
    triggers(false, false, true);
    // 7.9 ms is expected as age-ms=7: the age is cut to whole milliseconds, not rounded.
    now_ns += 7'900'000;
    triggers(false, true, true);
    capture_menu(g.context, g.view());
    frame(g.view());
    g.put8(menu + 35, 2);  // another page: a new line
    capture_menu(g.context, g.view());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[wishlist-menu] menu=09400000 phase=4 kind=5 page=1 category=3 operation=0 "
              "count=17 index=2 row=09410020 type=5 equipment=40 recipe=12 name=Bone Axe\n"
              "[wishlist-trigger] pressed=2 smithy=1 selected=1 age-ms=7\n"
              "[wishlist-request] buttons=2 selected=1 matching=1\n"
              "[wishlist] pinned Bone Axe\n"
              "[wishlist-menu] menu=09400000 phase=4 kind=5 page=2 category=3 operation=0 "
              "count=17 index=2 row=09410020 type=5 equipment=40 recipe=12 name=Bone Axe\n");
    set_enabled(false, {});
    // Takes the test's clock out again; it is set for the whole process and would leave time
    // standing still.
    varnel::tq::set_steady_clock({});
}

}  // namespace
