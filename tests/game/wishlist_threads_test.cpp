// Eight threads reaching the wishlist and the weapon tree at once: frames and hooks on one side,
// the window's calls on the other. Run under ThreadSanitizer to check the locking.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "game/weapon_tree.h"
#include "game/wishlist.h"
#include "tests/game/companion_guest.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace varnel::tq;
using skrq_test::CompanionGuest;
using Ctx = quorvex::AllegrexContext;

// Both features are set up on the main thread with one captured menu before any thread starts. The
// eight threads then play four roles, two threads to a role, so each role also runs against
// itself. The exact checks wait until the threads have joined.
TEST(WishlistThreads, FramesHooksAndWindowCallsTakeTurns) {
    skrq_test::TempFolder folder("wishlist-threads");
    CompanionGuest g;
    g.load_hub();
    const std::uint8_t character[16] = {7, 7};
    g.put_bytes(CompanionGuest::kPlayer + 0x4A0, character);
    const std::uint32_t menu = 0x09400000, rows = 0x09410000;
    // Offset 64 holds the selected index. It is 0 here, so the selected row is the one at rows
    // itself.
    g.put8(menu + 32, 2).put32(menu + 16, rows).put32(menu + 64, 0);
    g.put_text(0x09430000, "Iron Sword");
    g.put32(rows + 4, 0x09430000).put8(rows + 10, 5).put16(rows + 12, 40).put16(rows + 14, 12);
    // Recipe 12, type 5 and equipment 40 repeat what the row holds, so the crafting record matches
    // the selection.
    g.put_crafting(CompanionGuest::kCrafting, 12, 5, 40, {{300, 2}});
    g.put_blade(40, {});
    g.put_blade(41, {});
    g.put_upgrade(5, 40, {}, {41});
    g.reg(Ctx::kA0, menu).reg(Ctx::kA1, 300).reg(Ctx::kA2, 40).reg(Ctx::kA3, 0x09430000);
    g.reg(Ctx::kS2, rows).reg(Ctx::kS3, rows);

    wishlist::set_enabled(true, folder / "wishlist");
    weapon_tree::set_enabled(true);
    wishlist::capture_menu(g.context, g.view());
    wishlist::frame(g.view());
    // Stops the test here if the menu gave no recipe, since the threads would then have no
    // selection to contend for.
    ASSERT_FALSE(wishlist::view(false).key.empty());

    // The triggers below may pin the menu's own recipe. Only the toggling role touches this one,
    // so its final state depends on the toggle count alone.
    const wishlist::Recipe other{{0, 0, 77, 2, 9}, "Helm", {{120, 1}}};
    constexpr int kRounds = 60;
    std::atomic<int> toggled{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Each thread reads registers from its own copy; the guest memory behind g.view()
            // stays shared.
            const quorvex::AllegrexContext context = g.context;
            for (int i = 0; i < kRounds; ++i) {
                switch (t % 4) {
                case 0:
                    wishlist::capture_menu(context, g.view());
                    wishlist::frame(g.view());
                    weapon_tree::frame(g.view());
                    break;
                case 1:
                    wishlist::capture_text(context, g.view(), 0x08891000);
                    wishlist::capture_material(context, g.view(), i % 2 == 0);
                    // Rounds 0 to 3 give both, neither, second only and first only, so the two
                    // buttons go through each combination.
                    wishlist::triggers(i % 3 == 0, i % 2 == 0, true);
                    break;
                case 2:
                    if (wishlist::toggle_pin(other)) toggled.fetch_add(1);
                    wishlist::take_pin_feedback();
                    break;
                default:
                    // The results are dropped on purpose: these reads are here to overlap with the
                    // writers.
                    wishlist::pinned(other.key);
                    wishlist::item_name(static_cast<std::uint32_t>(120 + i % 3));
                    wishlist::view(i % 2 == 0);
                    weapon_tree::snapshot();
                    break;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Two threads of 60 rounds make 120, so each toggle must have reported success.
    EXPECT_EQ(toggled.load(), 2 * kRounds);
    // 120 is even, so the recipe must end up unpinned.
    EXPECT_EQ(wishlist::pinned(other.key), toggled.load() % 2 == 1);
    wishlist::set_enabled(false, {});
    weapon_tree::set_enabled(false);
}

}  // namespace
