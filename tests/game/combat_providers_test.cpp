// The three combat overlays register their providers once, with the records the registry and
// the mods rely on.
#include <gtest/gtest.h>

#include <map>

#include "game/hooks/buff_icons.h"
#include "game/hooks/damage_numbers.h"
#include "game/monster_hp_panel.h"

namespace {

namespace tq = varnel::tq;

TEST(CombatProviders, RecordsAndOneTimeRegistration) {
    std::map<std::string, tq::OverlayProvider> seen;
    int calls = 0;
    // Stands in for the registry: it accepts each provider and keeps its record under its id, so
    // that the test can inspect what was passed.
    tq::set_provider_registrar([&](tq::OverlayProvider p) {
        ++calls;
        // Copied before `p` is moved from, since the move may leave its id in an unspecified
        // state.
        const std::string id = p.id;
        seen[id] = std::move(p);
        return true;
    });
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(tq::damage_numbers::register_renderer());
        EXPECT_TRUE(tq::monster_hp::register_renderer());
        EXPECT_TRUE(tq::buff_icons::register_renderer());
    }
    // Two rounds make six `register_renderer` calls, yet the registrar is reached three times; a
    // repeated call still returns true.
    EXPECT_EQ(calls, 3);  // the second round registers nothing
    struct Expected {
        const char* id;
        const char* hook;
        bool interactive;
        bool settings;
    };
    const Expected expected[] = {{"damage-numbers", "damage_events", false, true},
                                 {"monster-hp", "monster_hp", true, true},
                                 {"buff-icons", "buff_icons", false, false}};
    for (const Expected& e : expected) {
        // Checked first, because `seen[e.id]` would insert an empty record for a missing id.
        ASSERT_EQ(seen.count(e.id), 1u) << e.id;
        const tq::OverlayProvider& p = seen[e.id];
        // The whole list is compared, so an extra hook fails as well as a wrong one.
        EXPECT_EQ(p.hooks, (std::vector<std::string>{e.hook})) << e.id;
        EXPECT_EQ(p.interactive, e.interactive) << e.id;
        EXPECT_EQ(p.draw_settings != nullptr, e.settings) << e.id;
        EXPECT_TRUE(p.activate && p.deactivate && p.visible && p.draw) << e.id;
    }
    tq::set_provider_registrar(nullptr);
}

}  // namespace
