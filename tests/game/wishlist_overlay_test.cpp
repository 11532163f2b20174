// The wishlist's face: the scene gate on guest draws, the overlay's toast, crafted notice, cards
// and trigger hints (texts and colours read back through the text recorder), and the window,
// with the wishlist driven through its hooks on a real guest memory.

#include "game/wishlist_overlay.h"

#include <SDL_gamecontroller.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/controller_prompts.h"
#include "game/panel_text.h"
#include "game/steady_clock.h"
#include "gpu/ge/draw_call.h"
#include "tests/game/companion_guest.h"
#include "tests/mods/headless_ui.h"
#include "tests/support/output_text.h"
#include "tests/support/temp_folder.h"
#include "ui/interface_host.h"

namespace {

using namespace varnel::tq::wishlist;
using skrq_test::CompanionGuest;
using varnel::gpu::DrawCall;
using varnel::gpu::PrimitiveType;
using varnel::gpu::Vertex;
using Ctx = quorvex::AllegrexContext;

// The fake steady clock in nanoseconds. It drives the scene gate and the age of the smithy state;
// toasts and cards live by the interface frame's DeltaTime instead, so a test has to advance the
// one it means.
std::int64_t now_ns = 0;
constexpr std::int64_t kMs = 1'000'000;

// Colours carry alpha in the high byte, so 0xFF000000 is opaque black and 0x80000000 is black at
// alpha 128.
Vertex at(float x, float y, std::uint32_t colour = 0xFFFFFFFF) {
    Vertex v;
    v.x = x;
    v.y = y;
    v.color = colour;
    return v;
}

DrawCall strip(std::vector<Vertex> vertices) {
    DrawCall d;
    d.prim = PrimitiveType::triangle_strip;
    d.through = true;
    d.has_vertex_color = true;
    d.vertices = std::move(vertices);
    return d;
}

// Covers the 480 by 272 screen from corner to corner in strip order. A smaller right edge leaves
// an uncovered margin for the near-miss case.
DrawCall full_strip(std::uint32_t colour, float right = 480) {
    return strip(
        {at(0, 0, colour), at(right, 0, colour), at(0, 272, colour), at(right, 272, colour)});
}

// Through mode is not set, and the draw counts as world geometry: observing it lifts a cover and
// restarts the gate's quarter second.
DrawCall world_draw() {
    DrawCall d;
    d.prim = PrimitiveType::triangles;
    d.vertices = {at(10, 10), at(20, 10), at(10, 20)};
    return d;
}

class Overlay : public ::testing::Test {
protected:
    static constexpr std::uint32_t kMenu = 0x09400000;
    static constexpr std::uint32_t kRows = 0x09410000;
    static constexpr std::uint32_t kRow = kRows + 16 * 3;
    static constexpr std::uint32_t kNames = 0x09430000;
    static constexpr std::uint32_t kPlayer = CompanionGuest::kPlayer;

    void SetUp() override {
        ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
        now_ns = 20'000'000'000;
        varnel::tq::set_steady_clock([] { return now_ns; });
        varnel::tq::set_text_recorder(
            [this](const varnel::tq::DrawnText& t) { texts.push_back(t); });
        varnel::ui::interface_host() = varnel::ui::InterfaceHost{};
        testing::internal::CaptureStdout();
        activate();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[wishlist] enabled\n");
        g.load_hub();
        // The record must not be all zeros: the pins are filed under a key made from these bytes
        // and the slot, and a zeroed record has none.
        const std::uint8_t character[16] = {'K', 'a', 'r', 'a', 1, 2, 3};
        g.put_bytes(kPlayer + 0x4A0, character);
        g.put8(kMenu + 32, 2).put32(kMenu + 16, kRows).put32(kMenu + 64, 3).put8(kMenu + 37, 0);
        g.put_text(kNames, "Iron Sword");
        // The row supplies the name, type 5, equipment 40 and index 12, and the crafting table
        // gives the materials for that same combination. The two have to agree, as the recipe
        // pinned later is put together from both.
        g.put32(kRow + 4, kNames).put8(kRow + 10, 5).put16(kRow + 12, 40).put16(kRow + 14, 12);
        g.put_crafting(CompanionGuest::kCrafting, 12, 5, 40, {{300, 2}, {120, 5}});
        g.reg(Ctx::kA0, kMenu);
    }
    // The recorder's lambda holds `this`, and a test may leave lambdas over its own locals in the
    // interface host, so both are reset before the fixture goes away.
    void TearDown() override {
        deactivate();
        set_control_hint_provider(nullptr);
        varnel::tq::controller_prompts::set_pad_type_source(nullptr);
        varnel::tq::set_text_recorder({});
        varnel::tq::set_steady_clock({});
        varnel::ui::interface_host() = varnel::ui::InterfaceHost{};
        ::unsetenv("SKRQ_DATA_DIR");
    }

    // gtest allows a single stdout capture at a time, so this and the frame helpers below cannot
    // be called inside another capture.
    static void activate_quietly() {
        testing::internal::CaptureStdout();
        activate();
        (void)testing::internal::GetCapturedStdout();
    }
    // One game frame at the smithy: the hooks, the frame step and a world draw.
    void smithy_frame() {
        now_ns += 16 * kMs;
        // capture_menu() finds the menu through register a0 and has to run before frame(), which
        // works with what it captured. The world draw comes last, with the clock already advanced,
        // so the gate is fresh when the test looks.
        capture_menu(g.context, g.view());
        testing::internal::CaptureStdout();
        frame(g.view());
        observe_scene(world_draw(), g.memory);
        (void)testing::internal::GetCapturedStdout();
    }
    // One game frame on a quest.
    void quest_frame() {
        now_ns += 16 * kMs;
        g.load_hub(false);
        g.load_quest_overlay();
        g.put8(kPlayer + 0x2E, 2);
        testing::internal::CaptureStdout();
        frame(g.view());
        observe_scene(world_draw(), g.memory);
        (void)testing::internal::GetCapturedStdout();
    }
    // An inventory slot is four bytes, item then quantity, so slot 1 lies at 0x342C. The quantity
    // is set, not added: giving 3 where 1 was held is a gain of 2.
    void give(std::uint32_t slot, std::uint16_t item, std::uint16_t quantity) {
        g.put16(kPlayer + 0x3428 + 4 * slot, item).put16(kPlayer + 0x3428 + 4 * slot + 2, quantity);
    }
    // One interface frame over the game of `dt` seconds; the texts drawn.
    std::vector<varnel::tq::DrawnText> overlay_frame(float dt = 1.0f / 60) {
        // Clearing first means the texts describe this frame alone. Pointers from find() point
        // into this vector and are dead after the next call.
        texts.clear();
        ImGui::GetIO().DeltaTime = dt;
        ui.frame(
            [] {
                if (overlay_visible()) overlay_draw();
            },
            "home");
        return texts;
    }
    bool drew(const std::string& text) const {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const varnel::tq::DrawnText& t) { return t.text == text; });
    }
    const varnel::tq::DrawnText* find(const std::string& text) const {
        for (const auto& t : texts)
            if (t.text == text) return &t;
        return nullptr;
    }
    // The smithy frame has to come first, since it fills the view's selected recipe and value()
    // throws when there is none.
    void pin_sword() {
        smithy_frame();
        ASSERT_TRUE(toggle_pin(view(false).selected.value()));
    }

    skrq_test::TempFolder data{"wishlist-overlay"};
    CompanionGuest g;
    skrq_test::HeadlessUi ui;
    std::vector<varnel::tq::DrawnText> texts;
};

TEST_F(Overlay, CoverCases) {
    // A sprite is given by two opposite corners. The address decides the outcome here: the same
    // full-screen sprite covers with a texture in RAM but not with one in VRAM at 0x04000000.
    const auto textured = [](std::uint32_t address) {
        DrawCall d;
        d.prim = PrimitiveType::sprites;
        d.through = true;
        d.has_vertex_color = true;
        d.texture.enabled = true;
        d.texture.address = address;
        d.vertices = {at(0, 0), at(480, 272)};
        return d;
    };
    const auto eight = [] {
        DrawCall d = full_strip(0xFF000000);
        d.vertices.push_back(at(0, 0, 0xFF000000));
        d.vertices.push_back(at(0, 0, 0xFF000000));
        d.vertices.push_back(at(0, 0, 0xFF000000));
        d.vertices.push_back(at(0, 0, 0xFF000000));
        return d;
    };
    const auto cleared = [] {
        DrawCall d = full_strip(0xFF000000);
        d.clear_mode = true;
        return d;
    };
    // Together they fill the screen, but each sprite is judged by itself, and 240 is half the
    // width.
    const auto halves = [] {
        DrawCall d;
        d.prim = PrimitiveType::sprites;
        d.through = true;
        d.has_vertex_color = true;
        d.vertices = {at(0, 0), at(240, 272), at(240, 0), at(480, 272)};
        return d;
    };
    const auto second_pair = [] {
        DrawCall d;
        d.prim = PrimitiveType::sprites;
        d.through = true;
        d.has_vertex_color = true;
        d.vertices = {at(10, 10), at(20, 20), at(0, 0), at(480, 272)};
        return d;
    };
    // Without vertex colours the colour comes from the ambient material. The strip's own zero
    // colours must be ignored, or the black case would look transparent.
    const auto material = [](std::uint32_t colour) {
        DrawCall d = full_strip(0);
        d.has_vertex_color = false;
        d.material_ambient = colour;
        return d;
    };
    const struct {
        const char* what;
        DrawCall draw;
        bool covers;
    } cases[] = {
        {"opaque white strip", full_strip(0xFFFFFFFF), true},
        {"grey at alpha 128", full_strip(0x80808080), false},
        {"black at alpha 128", full_strip(0x80000000), true},
        {"reaching x 478", full_strip(0xFFFFFFFF, 478), false},
        {"uneven alpha",
         strip({at(0, 0, 0xFF000000), at(480, 0, 0x80000000), at(0, 272, 0xFF000000),
                at(480, 272, 0xFF000000)}),
         false},
        {"transparent black", full_strip(0x00000000), false},
        {"textured sprite in VRAM", textured(0x04000000), false},
        {"textured sprite in RAM", textured(0x09000000), true},
        {"more than six vertices", eight(), false},
        {"clear mode", cleared(), false},
        {"two sprites, each half the screen", halves(), false},
        {"the second sprite covers", second_pair(), true},
        {"black material at alpha 128", material(0x80000000), true},
        {"grey material at alpha 128", material(0x80808080), false},
    };
    for (const auto& c : cases) {
        // Each case starts from an activated wishlist and an observed world draw, so a cover from
        // the case before does not carry over.
        activate_quietly();
        observe_scene(world_draw(), g.memory);
        ASSERT_FALSE(scene_gate().covered) << c.what;
        observe_scene(c.draw, g.memory);
        EXPECT_EQ(scene_gate().covered, c.covers) << c.what;
    }
}

// The two numbers are the lowest and highest alpha. With a texture the highest alone counts, and
// 240 is enough. Without one the alpha must be uniform, and then 240 is enough for any colour and
// 128 for black; uneven black from 128 to 255 does not block.
TEST(BlocksScene, Rule) {
    const struct {
        bool textured;
        std::uint32_t min, max;
        bool black, blocks;
    } cases[] = {
        {true, 0, 240, false, true},    {true, 0, 239, false, false},
        {false, 255, 255, false, true}, {false, 240, 240, false, true},
        {false, 128, 128, true, true},  {false, 128, 128, false, false},
        {false, 128, 255, true, false}, {false, 0, 0, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blocks_scene(c.textured, c.min, c.max, c.black), c.blocks)
            << c.textured << " " << c.min << " " << c.max << " " << c.black;
}

TEST_F(Overlay, NoticesHideAQuarterSecondAfterTheLastWorldDraw) {
    smithy_frame();
    EXPECT_TRUE(overlay_visible());
    // 249 ms still shows, and one more makes exactly 250, which hides. The world draw below brings
    // the notices back without the clock moving.
    now_ns += 249 * kMs;
    EXPECT_TRUE(overlay_visible());
    now_ns += 1 * kMs;
    EXPECT_FALSE(overlay_visible());
    observe_scene(world_draw(), g.memory);
    EXPECT_TRUE(overlay_visible());
    // A cover hides them until the next world draw.
    observe_scene(full_strip(0xFF000000), g.memory);
    EXPECT_FALSE(overlay_visible());
    observe_scene(world_draw(), g.memory);
    EXPECT_TRUE(overlay_visible());
}

TEST_F(Overlay, HubWordsInMemoryDoNotServeAQuestView) {
    quest_frame();
    ASSERT_TRUE(view(false).quest);
    ASSERT_FALSE(view(false).village);
    EXPECT_TRUE(overlay_visible());
    g.load_hub();  // the hub's code resident while the quest's view stands
    observe_scene(world_draw(), g.memory);
    // The gate reads the village from memory at the draw, while view() still holds the quest from
    // the last frame(). The notices hide as long as the two disagree.
    EXPECT_TRUE(scene_gate().village);
    EXPECT_FALSE(overlay_visible());
    g.load_hub(false);
    observe_scene(world_draw(), g.memory);
    EXPECT_TRUE(overlay_visible());
}

TEST_F(Overlay, PinToastLastsThreeSecondsAndRestartsOnTheNextPin) {
    pin_sword();
    smithy_frame();
    // The first interface frame shows the toast at age 0, whatever its DeltaTime. Three more at
    // 0.5 s bring it to 1.5 s.
    overlay_frame(0.5f);
    const auto* toast = find("Pinned: Iron Sword");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->colour, IM_COL32(0xAA, 0xEB, 0x8C, 255));
    for (int i = 0; i < 3; ++i) {  // 1.5 s
        smithy_frame();
        overlay_frame(0.5f);
        EXPECT_TRUE(drew("Pinned: Iron Sword")) << i;
    }
    // The sword is still the selected recipe, so a second toggle unpins it. The new toast replaces
    // the old one and counts from 0, so frames at 0 to 2.5 s show it and the seventh, at 3.0 s,
    // does not.
    ASSERT_TRUE(toggle_pin(view(false).selected.value()));
    for (int i = 0; i < 6; ++i) {  // 0 to 2.5 s of the new toast
        smithy_frame();
        overlay_frame(0.5f);
        EXPECT_TRUE(drew("Unpinned: Iron Sword")) << i;
        EXPECT_FALSE(drew("Pinned: Iron Sword")) << i;
    }
    EXPECT_EQ(find("Unpinned: Iron Sword")->colour, IM_COL32(0xF5, 0xD3, 0x90, 255));
    smithy_frame();
    overlay_frame(0.5f);
    EXPECT_FALSE(drew("Unpinned: Iron Sword"));
}

TEST_F(Overlay, LongNamesShrinkTheToastFontDownToEight) {
    // Interface scale: 1280 / 480 is 2.667 and 720 / 272 is 2.647, so the height decides. Dividing
    // by it turns drawn sizes back into units of the game's screen.
    const float s = std::min(1280.0f / 480, 720.0f / 272);
    smithy_frame();
    const struct {
        std::string name;
        float low, high;  // of the size in units of s
    } cases[] = {
        {"Axe", 10, 10},
        {std::string(28, 'm'), 8.01f, 9.99f},
        {std::string(200, 'm'), 8, 8},
    };
    // A new index per case makes a new key, so each toggle pins and none undoes the one before.
    std::uint32_t index = 500;
    for (const auto& c : cases) {
        ASSERT_TRUE(toggle_pin(Recipe{{0, 0, index++, 2, 9}, c.name, {{120, 1}}}));
        smithy_frame();
        overlay_frame();
        const auto* toast = find("Pinned: " + c.name);
        ASSERT_NE(toast, nullptr) << c.name.size();
        EXPECT_GE(toast->size / s, c.low - 1e-3f) << c.name.size();
        EXPECT_LE(toast->size / s, c.high + 1e-3f) << c.name.size();
    }
}

TEST_F(Overlay, CraftedNoticeShowsForFiveSeconds) {
    give(0, 300, 2);
    give(1, 120, 5);
    pin_sword();
    smithy_frame();
    overlay_frame();  // takes the pin toast
    const std::uint32_t box_index = 4;
    // The low half of 0xFFFF0028 is 0x28, equipment 40, and the low byte of 0x105 is type 5,
    // matching the box entry and the pinned sword. The higher bits must not affect the match.
    g.reg(Ctx::kS1, box_index).reg(Ctx::kS2, 0xFFFF0028).reg(Ctx::kS3, 0x105).reg(20, kMenu);
    g.put_box_entry(box_index, 1, 5, 40);
    testing::internal::CaptureStdout();
    capture_craft(g.context, g.view());
    (void)testing::internal::GetCapturedStdout();
    // Shown even with the world covered.
    observe_scene(full_strip(0xFF000000), g.memory);
    // Ages 0 to 4 s show the notice; the sixth frame, at 5 s, does not. With the world still
    // covered, nothing else keeps the overlay visible afterwards.
    for (int i = 0; i < 5; ++i) {
        overlay_frame(1.0f);
        EXPECT_TRUE(drew("Wishlisted equipment crafted")) << i;
    }
    overlay_frame(1.0f);
    EXPECT_FALSE(drew("Wishlisted equipment crafted"));
    EXPECT_FALSE(overlay_visible());
}

TEST_F(Overlay, CardsShowGainedMaterialsAndClearOnANewKeyOrQuestFlag) {
    give(0, 300, 1);
    pin_sword();
    // This frame sets the baseline of 1; the next, with 3, yields the +2. The recipe needs 2, so a
    // gain that passes the need is reported in full.
    quest_frame();
    give(0, 300, 3);
    quest_frame();
    overlay_frame();      // the card appears, still transparent
    overlay_frame(0.5f);  // and has faded in
    EXPECT_TRUE(drew("Wishlist item acquired"));
    ASSERT_TRUE(drew("Wishlist material  +2"));
    // The mask drops the alpha byte, which depends on the fade.
    EXPECT_EQ(find("Wishlist material  +2")->colour & 0xFFFFFF, IM_COL32(0xF5, 0xF4, 0xE7, 0));
    quest_frame();
    overlay_frame(0.5f);
    EXPECT_TRUE(drew("Wishlist material  +2"));  // the card stays for its five seconds
    // Another save's pins: the cards go.
    select_slot(1);
    quest_frame();
    overlay_frame(0.5f);
    EXPECT_FALSE(drew("Wishlist material  +2"));

    // The quest ending clears them too.
    select_slot(0);
    // Back in slot 0 the pins return, and this frame takes 3 as the new baseline before the count
    // rises to 5.
    quest_frame();
    give(0, 300, 5);
    quest_frame();
    overlay_frame();
    overlay_frame(0.5f);
    ASSERT_TRUE(drew("Wishlist material  +2"));
    g.load_quest_overlay(false);
    g.load_hub();
    g.put8(kPlayer + 0x2E, 0);
    smithy_frame();
    overlay_frame(0.5f);
    EXPECT_FALSE(drew("Wishlist material  +2"));
}

TEST_F(Overlay, TriggerHintsWithAndWithoutThePromptsProvider) {
    smithy_frame();
    overlay_frame();
    for (const char* text : {"ZR / RT / R2", "Pin materials", "ZL / LT / L2", "Remove pin"})
        EXPECT_TRUE(drew(text)) << text;
    EXPECT_LT(find("ZR / RT / R2")->x, find("ZL / LT / L2")->x);
    EXPECT_EQ(find("ZR / RT / R2")->colour, IM_COL32(0xFF, 0xD7, 0x7D, 255));

    // With a provider set and a PS4 pad reported, the three-family label becomes that pad's own
    // name. The action texts stay, and the pin hint remains left of the remove hint.
    varnel::tq::controller_prompts::set_pad_type_source([] { return SDL_CONTROLLER_TYPE_PS4; });
    set_control_hint_provider(varnel::tq::controller_prompts::control_hints);
    smithy_frame();
    overlay_frame();
    EXPECT_TRUE(drew("R2"));
    EXPECT_TRUE(drew("L2"));
    EXPECT_FALSE(drew("ZR / RT / R2"));
    EXPECT_TRUE(drew("Pin materials"));
    EXPECT_LT(find("R2")->x, find("L2")->x);
}

TEST_F(Overlay, VisibleCases) {
    // At the smithy; in the village away from it, with and without something to show; covered.
    smithy_frame();
    EXPECT_TRUE(overlay_visible());
    g.put8(kMenu + 32, 0);  // the smithy list closed
    now_ns += 200 * kMs;
    testing::internal::CaptureStdout();
    frame(g.view());
    (void)testing::internal::GetCapturedStdout();
    observe_scene(world_draw(), g.memory);
    now_ns += 150 * kMs;  // the markers' and the smithy's time has passed
    // capture_menu() was not called again, so the smithy's state has aged to 350 ms. This second
    // world draw keeps the scene gate fresh, so the overlay hides because there is nothing to
    // show.
    observe_scene(world_draw(), g.memory);
    const View away = view(false);
    ASSERT_TRUE(away.village);
    ASSERT_FALSE(away.smithy);
    EXPECT_FALSE(overlay_visible());
    ASSERT_TRUE(toggle_pin(Recipe{{0, 0, 900, 2, 9}, "Helm", {{120, 1}}}));
    EXPECT_TRUE(overlay_visible());  // a pin toast is due
    observe_scene(full_strip(0xFF000000), g.memory);
    EXPECT_FALSE(overlay_visible());
    deactivate();
    EXPECT_FALSE(overlay_visible());
}

// The window, its text read through the interface library's text log.
class Window : public Overlay {
protected:
    // One interface frame with the window; whether it stays open.
    bool window_frame(bool first = false) {
        bool open = false;
        std::filesystem::remove(log_file);  // the log appends
        ui.frame(
            [&] {
                // The window's own End stops the log and closes the file.
                ImGui::LogToFile(-1, log_file.c_str());
                open = panel(first);
                // When panel() returns without ending a window, the log is still open; finishing
                // it here closes the file before it is read.
                if (GImGui->LogEnabled) ImGui::LogFinish();
            },
            "home");
        log = varnel::testing_support::read_text(log_file);
        return open;
    }
    bool logged(const std::string& text) const { return log.find(text) != std::string::npos; }
    // Whether a vertex of the window's draw lists has this colour (text glyphs among them).
    static bool drawn_in(ImU32 colour) {
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == colour) return true;
        return false;
    }
    // A mouse click on the first row of the list.
    void click_first_row() {
        ImGuiWindow* window = ImGui::FindWindowByName("Equipment Wishlist##window");
        ASSERT_NE(window, nullptr);
        ASSERT_FALSE(window->DC.ChildWindows.empty());
        const ImVec2 top = window->DC.ChildWindows[0]->InnerRect.Min;
        ImGuiIO& io = ImGui::GetIO();
        // The interface library resolves hovering and clicks over several frames, so moving,
        // pressing and releasing take one frame each. The last frame, with the mouse away, is the
        // one whose log and draw data the test then reads.
        io.MousePos = {top.x + 20, top.y + 12};
        window_frame();
        io.MouseDown[0] = true;
        window_frame();
        io.MouseDown[0] = false;
        window_frame();
        io.MousePos = {-1, -1};
        window_frame();
    }

    std::string log;
    std::string log_file = (data / "window.log").string();
};

TEST_F(Window, WithoutPinsOnlyTheHelpShows) {
    smithy_frame();
    EXPECT_TRUE(window_frame(true));
    EXPECT_TRUE(logged("Select or confirm an item to view materials you have and still need."));
    EXPECT_TRUE(
        logged("No equipment is wishlisted yet. Pin a recipe at the smithy to add it here."));
    EXPECT_FALSE(logged("Iron Sword"));
}

TEST_F(Window, SelectingARowTwiceHidesItsTable) {
    // One of the two needed pieces of item 300 and none of item 120, so the recipe is not ready
    // and the table has missing amounts to show.
    give(0, 300, 1);
    pin_sword();
    smithy_frame();
    window_frame(true);
    window_frame();
    ASSERT_TRUE(logged("Iron Sword"));
    EXPECT_FALSE(logged("[Ready to craft]"));
    EXPECT_FALSE(logged("Missing"));
    click_first_row();
    EXPECT_TRUE(logged("Material"));
    EXPECT_TRUE(logged("Missing"));
    EXPECT_TRUE(logged("#300"));                             // no name known for the material
    EXPECT_TRUE(drawn_in(IM_COL32(0xF5, 0x85, 0x75, 255)));  // missing materials
    click_first_row();
    EXPECT_FALSE(logged("Missing"));
}

TEST_F(Window, AllOwnedIsReadyToCraft) {
    give(0, 300, 2);
    give(1, 120, 5);
    pin_sword();
    smithy_frame();
    window_frame(true);
    window_frame();
    EXPECT_TRUE(logged("Iron Sword  [Ready to craft]"));
    click_first_row();
    EXPECT_TRUE(drawn_in(IM_COL32(0x97, 0xDF, 0x89, 255)));
    EXPECT_FALSE(drawn_in(IM_COL32(0xF5, 0x85, 0x75, 255)));
}

TEST_F(Window, CancelFaceClosesOnlyWhileGamepadNavigationIsArmed) {
    smithy_frame();
    bool armed = false;
    bool confirm_south = true;
    auto& host = varnel::ui::interface_host();
    host.gamepad_armed = [&] { return armed; };
    host.confirm_south = [&] { return confirm_south; };
    std::uint32_t pressed = 0;
    host.pad_pressed = [&] { return pressed; };
    // The cancel face is the one that does not confirm: with confirm on the south button, A, it is
    // B; otherwise it is A. While navigation is not armed, the press is ignored and the window
    // stays open.
    const struct {
        bool armed, confirm_south;
        int button;
        bool stays_open;
    } cases[] = {
        {false, true, SDL_CONTROLLER_BUTTON_B, true}, {true, true, SDL_CONTROLLER_BUTTON_B, false},
        {true, true, SDL_CONTROLLER_BUTTON_A, true},  {true, false, SDL_CONTROLLER_BUTTON_A, false},
        {true, false, SDL_CONTROLLER_BUTTON_B, true},
    };
    for (const auto& c : cases) {
        armed = c.armed;
        confirm_south = c.confirm_south;
        pressed = 1u << c.button;
        EXPECT_EQ(window_frame(true), c.stays_open)
            << c.armed << " " << c.confirm_south << " " << c.button;
    }
}

TEST_F(Window, ClosesAtOnceWithTheProviderOff) {
    smithy_frame();
    EXPECT_TRUE(window_frame(true));
    // panel() has to return false without drawing its contents, which the absence of the help text
    // in the new log confirms.
    deactivate();
    EXPECT_FALSE(window_frame(true));
    EXPECT_FALSE(logged("Select or confirm"));
}

}  // namespace
