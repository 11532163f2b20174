// The weapon upgrade tree window on a headless interface: where the boxes go and how far the
// canvas reaches, the opening focus, the tooltip pin, the stats of bows and bowguns, the
// wishlist button and marks, and the corner hint, with charts built from a real guest memory.

#include "game/weapon_tree_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "game/panel_text.h"
#include "game/steady_clock.h"
#include "game/wishlist.h"
#include "game/wishlist_overlay.h"
#include "settings/settings.h"
#include "tests/game/companion_guest.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/interface_fixture.h"
#include "ui/over_game.h"

namespace {

using namespace varnel::tq::weapon_tree;
using skrq_test::CompanionGuest;

// The time the tested code sees. It lives outside the fixture because the clock is a lambda
// without captures, and it moves only when a test or frame_step adds to it.
std::int64_t now_ns = 0;
constexpr std::int64_t kMs = 1'000'000;
constexpr const char* kWindow = "Weapon Upgrade Tree";

// The guest side and the interface side are driven separately: capture puts a weapon under the
// smithy's cursor and steps a guest frame, then window_frame or logged_frame draws the panel from
// what was captured. Tests open with window_frame(true) and usually draw again before measuring,
// because ImGui settles sizes, scrolling and hovering a frame late.
class TreeWindow : public varnel::ui::testing::InterfaceFixture {
protected:
    // A smithy menu laid out by hand in guest memory. It holds the address of its entries at +16
    // and the cursor's index at +64. Entries are 16 bytes apart, so index 3 is the one at kEntries
    // + 48, which capture fills in.
    static constexpr std::uint32_t kMenu = 0x09400000;
    static constexpr std::uint32_t kEntries = 0x09410000;

    void SetUp() override {
        InterfaceFixture::SetUp();
        ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
        now_ns = 10'000'000'000;
        varnel::tq::set_steady_clock([] { return now_ns; });
        // The recorder holds a pointer to this fixture, so TearDown must clear it before the
        // fixture goes away.
        varnel::tq::set_text_recorder(
            [this](const varnel::tq::DrawnText& t) { texts.push_back(t); });
        set_enabled(true);
        g.load_hub();
        g.put8(kMenu + 32, 2).put32(kMenu + 16, kEntries).put32(kMenu + 64, 3);
        g.reg(quorvex::AllegrexContext::kA0, kMenu);
        // These bytes identify the save. They must not all be zero, or the wishlist sees no save
        // and refuses to pin.
        const std::uint8_t character[16] = {'K', 'a', 'r', 'a', 1, 2, 3};
        g.put_bytes(CompanionGuest::kPlayer + 0x4A0, character);
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        // The wishlist stops while the clock and the data folder are still in place; both are
        // taken away only afterwards.
        varnel::tq::wishlist::deactivate();
        (void)testing::internal::GetCapturedStdout();
        set_enabled(false);
        varnel::tq::set_text_recorder({});
        varnel::tq::set_steady_clock({});
        ::unsetenv("SKRQ_DATA_DIR");
        InterfaceFixture::TearDown();
    }

    // The smithy's cursor on a weapon, captured in one guest frame.
    void capture(std::uint8_t kind, std::uint16_t id) {
        g.put8(kEntries + 16 * 3 + 10, kind).put16(kEntries + 16 * 3 + 12, id);
        capture_menu(g.context, g.view());
        frame_step();
    }
    void frame_step() {
        // Time moves before the capture, so the selection carries the new time and is fresh when
        // the window asks for it.
        now_ns += 16 * kMs;
        capture_menu(g.context, g.view());
        varnel::tq::weapon_tree::frame(g.view());
        testing::internal::CaptureStdout();
        varnel::tq::wishlist::frame(g.view());  // the save being played, for the pins
        (void)testing::internal::GetCapturedStdout();
    }
    // One interface frame with the window; whether it stays open.
    // One interface frame with the window; the text it wrote (the window's End stops the log).
    std::string logged_frame() {
        const std::string file = (data / "window.log").string();
        // ImGui opens a log file for appending, so a file left by an earlier call would mix old
        // frames into the result.
        std::filesystem::remove(file);
        texts.clear();
        frame([&] {
            ImGui::LogToFile(-1, file.c_str());
            (void)panel(false);
            // Covers a frame in which no window ended the log. The file has to be closed before it
            // is read back.
            if (GImGui->LogEnabled) ImGui::LogFinish();
        });
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Clearing the texts first means that text() finds what this frame drew and nothing older. The
    // keys are passed for this frame alone, so the next call without them releases them.
    bool window_frame(bool opening = false, std::vector<SDL_Scancode> keys = {}) {
        texts.clear();
        bool open = false;
        frame([&] { open = panel(opening); }, std::move(keys));
        return open;
    }
    // Matches the whole string and returns the first hit, or null. The pointer goes into texts,
    // which the next window_frame or logged_frame clears, so read positions before drawing again.
    const varnel::tq::DrawnText* text(const std::string& t) const {
        for (const auto& d : texts)
            if (d.text == t) return &d;
        return nullptr;
    }
    // Takes the window's first child as the scrolling region. ImGui refills the child list each
    // time the window begins, so call this after a frame that drew it.
    static ImGuiWindow* canvas() {
        ImGuiWindow* window = ImGui::FindWindowByName(kWindow);
        return window != nullptr && !window->DC.ChildWindows.empty() ? window->DC.ChildWindows[0]
                                                                     : nullptr;
    }
    // One layout unit in pixels, with 20 pixels as the base font size. With a 30 pixel font a unit
    // is 1.5, so the column pitch of 314 units becomes 471 pixels.
    static float unit() { return ImGui::GetFontSize() / 20.0f; }
    static bool tooltip_shown() {
        // ImGui keeps tooltip windows in its list after they disappear, so the name is not enough;
        // Active tells whether the latest frame used one.
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).starts_with("##Tooltip") && w->Active) return true;
        return false;
    }
    void activate_wishlist() {
        testing::internal::CaptureStdout();
        varnel::tq::wishlist::activate();
        (void)testing::internal::GetCapturedStdout();
    }

    skrq_test::TempFolder data{"tree-window"};
    CompanionGuest g;
    std::vector<varnel::tq::DrawnText> texts;
};

TEST_F(TreeWindow, BoxesSitOnTheColumnAndRowPitches) {
    for (std::uint32_t id = 1; id <= 4; ++id) g.put_blade(id, {});
    // Weapon 1 branches to 2 and 4, and 2 leads on to 3. The expected grid therefore has 2 one
    // column right of 1, 3 one further, and 4 one row below 2.
    g.put_upgrade(5, 1, {}, {2, 4});
    g.put_upgrade(5, 2, {}, {3});
    capture(5, 1);
    ASSERT_TRUE(window_frame(true));
    ASSERT_TRUE(window_frame());
    // Nothing is owned yet, so the tick's colour must be absent; without this the later check
    // could pass on some other item of that colour.
    EXPECT_FALSE(drew_colour(0xff57be4d));
    g.put_box_entry(0, 1, 5, 3);  // the player owns weapon 3: its box gets the tick
    // The panel is given no guest memory, so the new box entry reaches it only through another
    // guest frame.
    frame_step();
    ASSERT_TRUE(window_frame(true));
    ASSERT_TRUE(window_frame());
    EXPECT_TRUE(drew_colour(0xff57be4d));
    const float u = unit();
    const auto* a = text("#1");
    const auto* b = text("#2");
    const auto* c = text("#3");
    const auto* d = text("#4");
    ASSERT_TRUE(a && b && c && d);
    EXPECT_NEAR(b->x - a->x, 314 * u, 0.01f);
    EXPECT_NEAR(c->x - b->x, 314 * u, 0.01f);
    EXPECT_NEAR(d->x, b->x, 0.01f);
    EXPECT_NEAR(d->y - b->y, 86 * u, 0.01f);
    EXPECT_NEAR(a->y, b->y, 0.01f);
    // The first box's corner is 12 units into the canvas, its name 50 and 10 units further.
    const ImGuiWindow* region = canvas();
    ASSERT_NE(region, nullptr);
    EXPECT_NEAR(a->x - (region->DC.CursorStartPos.x), 62 * u, 0.01f);
    EXPECT_NEAR(a->y - (region->DC.CursorStartPos.y), 22 * u, 0.01f);
    EXPECT_TRUE(text("Rarity 4"));
}

TEST_F(TreeWindow, CanvasReachesOnePitchPastTheLastBox) {
    g.put_blade(1, {});
    for (std::uint32_t id = 10; id <= 15; ++id) g.put_blade(id, {});
    g.put_upgrade(5, 10, {}, {11, 12, 13, 14, 15});
    // Weapon 1 stands alone and needs one pitch each way, 314 by 86 units. Weapon 10 has five
    // children stacked in the second column, which makes 628 by 430.
    const struct {
        std::uint16_t root;
        float columns, rows;
    } cases[] = {{1, 1, 1}, {10, 2, 5}};
    for (const auto& c : cases) {
        capture(5, c.root);
        ASSERT_TRUE(window_frame(true)) << c.root;
        ASSERT_TRUE(window_frame()) << c.root;
        const float u = unit();
        const ImGuiWindow* region = canvas();
        ASSERT_NE(region, nullptr);
        // The library rounds the content size down to whole pixels.
        EXPECT_NEAR(region->ContentSize.x, std::floor(c.columns * 314 * u + 1), 1.0f) << c.root;
        EXPECT_NEAR(region->ContentSize.y, std::floor(c.rows * 86 * u + 1), 1.0f) << c.root;
    }
}

TEST_F(TreeWindow, OpeningHighlightsFocusesAndCentresTheRoot) {
    for (std::uint32_t id = 1; id <= 9; ++id) {
        g.put_blade(id, {});
        if (id < 9) g.put_upgrade(5, id, {}, {static_cast<std::uint16_t>(id + 1)});
    }
    capture(5, 5);
    ASSERT_TRUE(window_frame(true));
    // A scroll request in ImGui takes effect on a later frame, so the position is read only after
    // a few more.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(window_frame());
    EXPECT_EQ(window_state().focus, 5u);
    EXPECT_TRUE(drew_colour(0xff3c641d));
    const ImGuiWindow* region = canvas();
    ASSERT_NE(region, nullptr);
    EXPECT_GT(region->Scroll.x, 0);
    const auto* root = text("#5");
    ASSERT_NE(root, nullptr);
    const float u = unit();
    // The name starts 50 units into the box and the box's middle is 130 units from its left edge.
    // With a unit of 1, a name at x 650 puts the middle at 730.
    const float box_centre = root->x - 50 * u + 130 * u;
    const float view_centre = region->InnerRect.Min.x + region->InnerRect.GetWidth() / 2;
    EXPECT_NEAR(box_centre, view_centre, 20 * u);
}

TEST_F(TreeWindow, TooltipPinFollowsConfirmFocusHoverAndMouse) {
    for (std::uint32_t id = 1; id <= 3; ++id) g.put_blade(id, {});
    g.put_upgrade(5, 1, {}, {2, 3});
    capture(5, 1);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = {-1, -1};
    // Space is given for one frame and left out of the next, so every call counts as a new press
    // and not as a held key.
    const auto confirm = [&] {
        window_frame(false, {SDL_SCANCODE_SPACE});
        window_frame();
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool tooltip;
    };
    // The steps run in order and each starts from the state the previous one left, so moving or
    // removing one changes what the later ones should expect.
    const Step steps[] = {
        {"confirm", confirm, true},
        {"confirm again", confirm, false},
        {"confirm once more", confirm, true},
        {"focus moved",
         [&] {
             window_frame(false, {SDL_SCANCODE_RIGHT});
             window_frame();
         },
         false},
        {"confirm the new focus", confirm, true},
        {"hover",
         [&] {
             // The position is copied before window_frame clears the texts that name points into.
             // The second frame lets ImGui settle which item is hovered.
             const auto* name = text("#1");
             io.MousePos = {name->x, name->y};
             window_frame();
             window_frame();
         },
         true},  // the hovered box shows its own tooltip, not the pinned one
        {"mouse moved away",
         [&] {
             io.MousePos = {2, 2};
             window_frame();
             window_frame();
         },
         false},
    };
    ASSERT_TRUE(window_frame(true));
    window_frame();
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(tooltip_shown(), step.tooltip) << step.what;
        // A visible tooltip could be the hovered box's or the pinned one, so the state is asked as
        // well: hovering must have dropped the pin.
        if (std::string_view(step.what) == "hover") {
            EXPECT_FALSE(window_state().tooltip_pinned);
        }
    }
}

// The stats of one weapon as the tooltip writes them.
class Stats : public TreeWindow {
protected:
    std::string stats(const Node& node) {
        std::string out;
        frame([&] {
            ImGui::Begin("stats");
            ImGui::LogToBuffer();
            draw_stats(node, "Test weapon");
            // The text is copied before LogFinish, which empties ImGui's log buffer.
            out = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
        return out;
    }
};

TEST_F(Stats, BowChargesBeyondItsLevels) {
    Node bow;
    bow.kind = 6;
    bow.weapon_class = 10;
    bow.charge_levels = 2;
    // The expected lines fit value / 5 as the shot type and value % 5 + 1 as the level: 6 gives
    // Spread Lv2 and 12 gives Pierce Lv3. With two charge levels, the third charge is marked Load
    // Up and the fourth Unavailable.
    bow.charges = {0, 6, 12, 3};
    // Bits 1 and 2 are set, which must list Power and Poison.
    bow.ammo_mask = 0x6;
    const std::string out = stats(bow);
    EXPECT_NE(out.find("Charge 1: Rapid Lv1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Charge 2: Spread Lv2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Charge 3: Pierce Lv3 (Load Up)"), std::string::npos) << out;
    EXPECT_NE(out.find("Charge 4: Rapid Lv4 (Unavailable)"), std::string::npos) << out;
    EXPECT_NE(out.find("Coatings: Power, Poison"), std::string::npos) << out;
}

TEST_F(Stats, BowgunsAndOwnedWeapons) {
    Node gun;
    gun.kind = 6;
    gun.id = 300;
    gun.weapon_class = 1;
    // Bits 0 and 2 select Normal 1 and Normal 3, and the magazine size comes from the same index
    // as the bit, here 6 and 3.
    gun.ammo_mask = 0x5;
    gun.magazines[0] = 6;
    gun.magazines[2] = 3;
    gun.materials = {{{300, 2}}};
    gun.material_count = 1;
    std::string out = stats(gun);
    EXPECT_NE(out.find("Rapid fire: None"), std::string::npos) << out;
    EXPECT_NE(out.find("Normal 1 (6)"), std::string::npos) << out;
    EXPECT_NE(out.find("Normal 3 (3)"), std::string::npos) << out;
    EXPECT_NE(out.find("Materials to craft"), std::string::npos) << out;
    // Only the id changes, so the rapid fire line must depend on it and not on the ammo fields.
    gun.id = 28;
    EXPECT_NE(stats(gun).find("Rapid fire: Normal S Lv2, Pierce S Lv1"), std::string::npos);
    gun.owned = 1;
    out = stats(gun);
    // The shorter text also catches a materials heading that ends in something other than "craft".
    EXPECT_EQ(out.find("Materials to"), std::string::npos) << out;
    EXPECT_EQ(rapid_fire_text(gun), "Normal S Lv2, Pierce S Lv1");
}

TEST_F(TreeWindow, WishlistButtonTogglesThePinAndNeedsMaterials) {
    g.put_blade(1, {});
    g.put_blade(2, {});
    g.put_upgrade(5, 1, {}, {2});
    g.put_upgrade(5, 2, {{300, 2}}, {});
    activate_wishlist();
    capture(5, 2);
    ASSERT_TRUE(window_frame(true));
    window_frame();
    // ImGui derives an item's id from its label. The label changes with the pin, so the hovered id
    // tells which of the two buttons is drawn at the same place.
    const ImGuiID add = item_id(kWindow, "Add selected to Wishlist");
    const ImGuiID remove = item_id(kWindow, "Remove selected from Wishlist");
    // Find the button with the mouse along the bottom of the window.
    const ImGuiWindow* window = ImGui::FindWindowByName(kWindow);
    ASSERT_NE(window, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    ImVec2 spot{-1, -1};
    for (float y = window->Pos.y + window->Size.y - 4;
         y > window->Pos.y + window->Size.y - 60 && spot.x < 0; y -= 3)
        for (float x = window->Pos.x + 4; x < window->Pos.x + 300 && spot.x < 0; x += 10) {
            io.MousePos = {x, y};
            window_frame();
            window_frame();
            if (GImGui->HoveredId == add) spot = {x, y};
        }
    ASSERT_GE(spot.x, 0) << "no wishlist button";
    // ImGui's button acts on release, so the second frame toggles the pin and the third draws the
    // new label and mark.
    const auto click = [&] {
        io.MousePos = spot;
        io.MouseDown[0] = true;
        window_frame();
        io.MouseDown[0] = false;
        window_frame();
        window_frame();
    };
    // The leading 1 stands for an upgrade, and the third number repeats the weapon's id because
    // upgrades are looked up by weapon, not by recipe number.
    const varnel::tq::wishlist::Key key{1, 1, 2, 5, 2};
    click();
    EXPECT_TRUE(varnel::tq::wishlist::pinned(key));
    EXPECT_EQ(GImGui->HoveredId, remove);
    EXPECT_TRUE(drew_colour(0xff79ce61));  // the pin mark on the box
    click();
    EXPECT_FALSE(varnel::tq::wishlist::pinned(key));
    EXPECT_EQ(GImGui->HoveredId, add);

    // Weapon 1 has no materials: its button is there but disabled.
    capture(5, 1);
    ASSERT_TRUE(window_frame(true));
    window_frame();
    window_frame();
    EXPECT_EQ(window_state().focus, 1u);
    EXPECT_NE(logged_frame().find("Add selected to Wishlist"), std::string::npos);
    click();
    EXPECT_FALSE(varnel::tq::wishlist::pinned({0, 1, 0, 5, 1}));
}

TEST_F(TreeWindow, WithoutTheWishlistNoMarksAndNoButton) {
    g.put_blade(2, {});
    g.put_upgrade(5, 2, {{300, 2}}, {});
    g.put_crafting(CompanionGuest::kCrafting, 0, 5, 2, {{300, 2}});
    // The wishlist has to be active before capture, whose guest frame lets it see the save;
    // toggle_pin refuses without one.
    activate_wishlist();
    capture(5, 2);
    const auto chart = snapshot();
    ASSERT_TRUE(chart);
    ASSERT_TRUE(varnel::tq::wishlist::toggle_pin(make_recipe(chart->nodes[0], "Test")));
    ASSERT_TRUE(window_frame(true));
    EXPECT_NE(logged_frame().find("Remove selected from Wishlist"), std::string::npos);
    EXPECT_TRUE(drew_colour(0xff79ce61));
    testing::internal::CaptureStdout();
    varnel::tq::wishlist::deactivate();
    (void)testing::internal::GetCapturedStdout();
    const std::string out = logged_frame();
    EXPECT_EQ(out.find("Wishlist"), std::string::npos) << out;
    EXPECT_NE(out.find("Close"), std::string::npos) << out;
    EXPECT_FALSE(drew_colour(0xff79ce61));
}

TEST_F(TreeWindow, StaleCaptureLeavesTheToolsUnavailable) {
    g.put_blade(1, {});
    capture(5, 1);
    auto& face = varnel::ui::interface_host();
    bool tool_key = false;
    // The exchange hands out the key press once and clears it, so a single draw_over_game sees the
    // toggle.
    face.take_tool_toggle = [&] { return std::exchange(tool_key, false); };
    face.tool_panel = [](bool first) { return panel(first); };
    face.begin_frame = [] {};
    face.end_frame = [] {};
    varnel::settings::current().menu_hint_seen = true;
    varnel::ui::reset_over_game();
    // One millisecond past the 300 ms for which a captured selection is good.
    now_ns += 301 * kMs;
    tool_key = true;
    testing::internal::CaptureStdout();
    frame([] { varnel::ui::draw_over_game(); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[tools] unavailable for current selection\n");
    // Captured within the 300 ms, it opens.
    capture(5, 1);
    tool_key = true;
    testing::internal::CaptureStdout();
    frame([] { varnel::ui::draw_over_game(); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(ImGui::FindWindowByName(kWindow), nullptr);
    varnel::ui::reset_over_game();
}

TEST_F(TreeWindow, CornerHint) {
    frame([] { draw_hint(); });
    // The black copy is drawn first and one pixel to the right, so it lies under the light text as
    // a shadow.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "F8  Weapon upgrade tree");
    EXPECT_EQ(texts[0].colour, 0xff000000u);
    EXPECT_EQ(texts[1].colour, 0xffe0f2ebu);
    EXPECT_FLOAT_EQ(texts[0].x, texts[1].x + 1);
    EXPECT_FLOAT_EQ(texts[1].x, 18);
}

}  // namespace
