// Buff badges: the refresh hook on the player's timers in a real guest memory, and the badges
// as exact draw lists of headless interface frames, with icon files written by the test.
#include "game/hooks/buff_icons.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "game/guest_layout.h"
#include "game/hooks/overlay_clock.h"
#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/renderer.h"
#include "tests/game/buff_fixture.h"
#include "tests/game/overlay_draw_support.h"
#include "tests/game/racing_view.h"
#include "tests/mods/headless_ui.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace bi = varnel::tq::buff_icons;
// Clock values here are nanoseconds, so one millisecond is 1'000'000 of them and SetUp's 10'000 *
// ms is ten seconds.
constexpr std::int64_t ms = 1'000'000;
std::int64_t fake_now = 0;
std::int64_t fake_clock() { return fake_now; }

using skrq_test::buff::Player;

// Copies just the first `count` entries; whatever lies behind them in the snapshot's array is not
// part of the result.
std::vector<bi::Entry> entries(const bi::Snapshot& s) { return {s.entries, s.entries + s.count}; }

// Each test gets its own player record and a clock that moves when the test moves it. The clock
// and the on/off switch belong to the overlay, not to this object, which is why TearDown has to
// put both back.
class BuffIcons : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = 10'000 * ms;
        varnel::tq::set_overlay_clock(fake_clock);
        bi::set_enabled(true);
    }
    void TearDown() override {
        bi::set_enabled(false);
        varnel::tq::set_overlay_clock(nullptr);
    }
    Player g;
};

// The scale follows a sine of amplitude 0.12. With 301 to 900 frames left it runs once a second:
// 0.25 s is the crest, 1.12, and 0.75 s the trough, 0.88. From 300 frames down it runs twice a
// second, so the crest comes at 0.125 s, and 0.3 s gives 1 + 0.12 sin(1.2 turns) = 1 - 0.12 *
// 0.5878. Zero frames count as no timer at all, not as the most urgent one.
TEST(BuffAppearance, PulseAndBlinkByFramesLeft) {
    struct Case {
        std::uint32_t frames;
        double time;
        float scale;
        bool blink;
        std::uint32_t warning;
    };
    const Case cases[] = {
        {901, 0.25, 1.0f, false, 0},  {900, 0.25, 1.12f, false, 1},
        {900, 0.75, 0.88f, false, 1}, {301, 0.25, 1.12f, false, 1},
        {300, 0.125, 1.12f, true, 2}, {300, 0.3, 1.0f - 0.12f * 0.5878f, false, 2},
        {1, 0.0, 1.0f, true, 2},      {0, 0.25, 1.0f, false, 0},
    };
    for (const Case& c : cases) {
        const bi::Appearance a = bi::appearance(c.frames, c.time);
        EXPECT_NEAR(a.scale, c.scale, 1e-3) << c.frames << " at " << c.time;
        EXPECT_EQ(a.blink, c.blink) << c.frames << " at " << c.time;
        EXPECT_EQ(bi::warning(c.frames), c.warning) << c.frames;
    }
}

// Three of the seven timers drop out: recovery at 1576 is 0, cold at 1572 is negative, and defense
// at 986 has 60 frames but no positive level. The kinds left, 0, 2, 4 and 6, keep their numbers;
// the gaps are not closed up.
TEST_F(BuffIcons, BaseTimersInKindOrder) {
    g.timer(982, 90).timer(986, 60).timer(1570, 30).timer(1576, 0).timer(1574, 45);
    g.timer(1572, -5).timer(1578, 300);
    // The level byte is signed: 0xFF is -1 and hides the badge, though read as unsigned it would
    // be a level of 255.
    g.put8(Player::player + 980, 1).put8(Player::player + 984, 0xFF);  // defense level -1
    const auto got = entries(g.refresh());
    ASSERT_EQ(got.size(), 4u);
    const std::uint32_t kinds[] = {0, 2, 4, 6}, frames[] = {90, 30, 45, 300};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, kinds[i]) << i;
        EXPECT_EQ(got[i].frames, frames[i]) << i;
    }
    // Attack up with its level byte 0 shows no badge even with a running timer.
    g.put8(Player::player + 980, 0);
    EXPECT_EQ(entries(g.refresh()).front().kind, 2u);
}

// The rate comes from the difference between two refreshes, so the steps depend on their order.
// 1001 to 999 falls by 2 and shows 999 / 2 rounded up, 500; 995 to 994 falls by 1 and shows the
// raw 994; the rise to 1200 shows the raw value again until the next fall by 2.
TEST_F(BuffIcons, HeatFallingByTwoIsShownHalvedRoundedUp) {
    struct Step {
        std::int16_t raw;
        std::uint32_t shown;
    };
    const Step steps[] = {{1001, 1001}, {999, 500}, {997, 499},
                          {995, 498},   {994, 994},  // by 1: the rate follows
                          {1200, 1200},              // a drink: rises, rate 1 again
                          {1198, 599}};
    for (const Step& s : steps) {
        g.timer(1574, s.raw);
        const auto got = entries(g.refresh());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].kind, 4u);
        EXPECT_EQ(got[0].frames, s.shown) << s.raw;
    }
    // Another player record restarts the rate.
    g.put32(varnel::tq::layout::player_object_pointer, Player::player + 0x1000)
        .put16(Player::player + 0x1000 + 740, 100);
    // The new record needs a valid health and maximum too, or every badge would be hidden. Its
    // heat of 1196 is 2 below the last value of the old record: a rate carried over would show
    // 598.
    g.put16(Player::player + 0x1000 + 1054, 150).put16(Player::player + 0x1000 + 1574, 1196);
    EXPECT_EQ(entries(g.refresh())[0].frames, 1196u);
}

TEST_F(BuffIcons, ChecksThatHideEveryBadge) {
    struct Case {
        const char* name;
        std::uint32_t address;
        std::uint32_t value;
        int width;
    };
    // The numeric rows sit just past a limit: 151 against a largest maximum of 150, a state
    // address 2 bytes off its alignment. `width` is the size in bits of the field to overwrite, so
    // that its neighbours stay intact.
    const Case cases[] = {
        {"fainted", Player::player + 740, 0, 16},
        {"maximum 151", Player::player + 1054, 151, 16},
        {"health above maximum", Player::player + 740, 151, 16},
        {"maximum 0", Player::player + 1054, 0, 16},
        {"not in a quest", Player::state + 46, 1, 8},
        {"another overlay", 0x09A69EC0, 0, 32},
        {"player past its bound", varnel::tq::layout::player_object_pointer, 0x09FFF904, 32},
        {"game state unaligned", varnel::tq::layout::player_state_pointer, Player::state + 2, 32},
        {"mode 3, quest record not started", Player::quest, 0, 8},
    };
    for (const Case& c : cases) {
        // A new player for each row keeps one row's bad value from hiding the badge in the next.
        Player p;
        p.timer(1570, 100);
        // Picks the "mode 3" row by its first two letters; the "maximum" rows also start with m,
        // hence the second test. The mode has to be 3 before the first refresh, since that row is
        // about the quest record this mode depends on.
        if (c.name[0] == 'm' && c.name[1] == 'o') p.put8(Player::state + 46, 3);
        // The badge must show before the change, or the count of 0 below would prove nothing.
        ASSERT_EQ(p.refresh().count, 1u) << c.name;
        if (c.width == 8) p.put8(c.address, static_cast<std::uint8_t>(c.value));
        if (c.width == 16) p.put16(c.address, static_cast<std::uint16_t>(c.value));
        if (c.width == 32) p.put32(c.address, c.value);
        EXPECT_EQ(p.refresh().count, 0u) << c.name;
    }
}

// The limit is the 7 base timers plus the 21 item slots, and item k becomes kind 7 + k.
TEST_F(BuffIcons, AtMost28Badges) {
    for (std::uint32_t offset : {982u, 986u, 1570u, 1576u, 1574u, 1572u, 1578u})
        g.timer(offset, 500);
    g.put8(Player::player + 980, 2).put8(Player::player + 984, 2);
    for (std::uint32_t k = 0; k < 21; ++k) g.item(k, static_cast<std::int16_t>(100 + k));
    // The slot still has 50 frames left, so it is the flag alone that takes the count from 28 to
    // 27.
    g.item(3, 50, 0);  // flag off: not shown
    const auto got = entries(g.refresh());
    ASSERT_EQ(got.size(), 27u);
    g.item(3, 50, 1);
    const auto all = entries(g.refresh());
    ASSERT_EQ(all.size(), 28u);
    for (std::uint32_t i = 0; i < 28; ++i) EXPECT_EQ(all[i].kind, i);
    // Item 20 is the last entry, with the 100 + 20 frames it was given above.
    EXPECT_EQ(all[7 + 20].frames, 120u);
}

// A snapshot lives for 500 ms inclusive: at exactly 500 it is still returned, at 501 it is empty.
TEST_F(BuffIcons, SnapshotGoesStaleAndOffIsEmpty) {
    g.timer(1570, 100);
    ASSERT_EQ(g.refresh().count, 1u);
    fake_now += 500 * ms;
    EXPECT_EQ(bi::snapshot().count, 1u);
    fake_now += 1 * ms;
    EXPECT_EQ(bi::snapshot().count, 0u);
    // Without a new refresh the snapshot would be empty from age already, and switching off would
    // not be tested.
    g.refresh();
    bi::set_enabled(false);
    EXPECT_EQ(bi::snapshot().count, 0u);
}

// The callback runs when the refresh loads the stamina timer, which puts the switch-off between
// the check at its start and the publishing at its end. A refresh overtaken in this way must not
// publish.
TEST_F(BuffIcons, SwitchingOffDuringTheReadsLeavesItEmpty) {
    g.timer(1570, 100);
    skrq_test::RacingView racing(g, Player::player + 1570, [] { bi::set_enabled(false); });
    bi::refresh(racing.view());
    EXPECT_TRUE(racing.fired());
    // Switched on again so that an empty snapshot means nothing was stored, not just that the
    // overlay is off.
    bi::set_enabled(true);
    EXPECT_EQ(bi::snapshot().count, 0u);
}

TEST_F(BuffIcons, OffTheHookReadsNoGuestMemory) {
    bi::set_enabled(false);
    skrq_test::RacingView racing(g, 0, [] {});
    bi::refresh(racing.view());
    EXPECT_EQ(racing.loads(), 0);
}

// --- icons and badges ----------------------------------------------------------------------

TEST(BuffIconFiles, RefusedBeforeDecoding) {
    // One colour throughout, so any texel, such as the sixth one read below, shows whether the
    // channels kept their order.
    std::vector<std::uint32_t> texels(8 * 4, 0xFF0000FF);
    const auto png =
        varnel::gpu::encode_png(reinterpret_cast<const std::uint8_t*>(texels.data()), 8, 4);
    bi::Icon icon;
    ASSERT_TRUE(bi::decode_icon(png, 4096, icon));
    EXPECT_EQ(icon.width, 8u);
    EXPECT_EQ(icon.height, 4u);
    EXPECT_EQ(icon.texels[5], 0xFF0000FFu);
    // The same icon object still holds the picture decoded above; a refusal has to empty it, not
    // leave the old texels behind.
    EXPECT_FALSE(bi::decode_icon(png, 7, icon));  // a side above the device's limit
    EXPECT_TRUE(icon.texels.empty());
    // A header declaring 70000 x 70000 (19.6 GB of texels): refused from the header alone.
    std::vector<std::uint8_t> huge = png;
    // 70000 is 0x00011170, written big-endian as PNG stores it. Width and height are the four-byte
    // fields at offsets 16 and 20, after the signature, the first chunk's length and its type.
    const std::uint8_t side[4] = {0x00, 0x01, 0x11, 0x70};
    std::copy(side, side + 4, huge.begin() + 16);
    std::copy(side, side + 4, huge.begin() + 20);
    // The side limit is the largest possible here, so the refusal has to come from the total size.
    EXPECT_FALSE(bi::decode_icon(huge, 0xFFFFFFFF, icon));
    // The first half keeps a valid signature and header, so this one fails in the image data.
    std::vector<std::uint8_t> cut(png.begin(), png.begin() + png.size() / 2);
    EXPECT_FALSE(bi::decode_icon(cut, 4096, icon));
    const std::uint8_t text[] = "not an image at all, just text";
    EXPECT_FALSE(bi::decode_icon(text, 4096, icon));
}

class BuffBadges : public BuffIcons {
protected:
    void SetUp() override {
        BuffIcons::SetUp();
        // The n-th image gets the address of ids[n] as its texture, unique and never dereferenced.
        // There are 8 ids, which bounds the images one test may make.
        bi::set_image_maker([this](const bi::Icon& icon) -> void* {
            made.push_back(icon.width);
            return &ids[made.size() - 1];
        });
    }
    // The maker captures this fixture, so it has to go before the fixture does.
    void TearDown() override {
        bi::set_image_maker(nullptr);
        BuffIcons::TearDown();
    }
    void write_icon(const char* name, std::uint32_t width, std::uint32_t height) {
        std::filesystem::create_directories(mod / "icons");
        std::vector<std::uint32_t> texels(width * height, 0xFF20A0E0);
        const auto png = varnel::gpu::encode_png(
            reinterpret_cast<const std::uint8_t*>(texels.data()), width, height);
        std::ofstream(mod / "icons" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    // Draws from the latest snapshot without refreshing it; a test must call g.refresh() first and
    // again after moving the clock too far.
    void frame() {
        ui.frame(
            [] {
                if (bi::visible()) bi::draw();
            },
            "home");
    }
    // Collects the textures of commands that draw something. Glyph badges carry a null texture in
    // these headless frames, so what is left are the icons.
    std::set<const void*> textures() {
        std::set<const void*> out;
        for (const ImDrawCmd& c : ImGui::GetForegroundDrawList()->CmdBuffer)
            if (c.ElemCount > 0 && c.TextureId != nullptr) out.insert(c.TextureId);
        return out;
    }
    skrq_test::TempFolder mod{"buff-mod"};
    skrq_test::HeadlessUi ui;
    std::vector<std::uint32_t> made;
    int ids[8] = {};
};

// The dark disc behind a glyph badge. An icon badge has none, so counting vertices of this colour
// counts the glyphs.
constexpr ImU32 disc = 0xD70D0C05;

TEST_F(BuffBadges, TheFourIconsOfTheModDrawnAsImages) {
    write_icon("AttackUp02.png", 16, 8);
    write_icon("DmgRecUp.png", 12, 12);
    write_icon("HotDrink.png", 10, 10);
    write_icon("CoolDrink.png", 8, 14);
    ::testing::internal::CaptureStdout();
    bi::activate(mod.path());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[buff-icons] enabled\n");
    g.put8(Player::player + 980, 1);
    g.timer(982, 2000).timer(1576, 2000).timer(1574, 2000).timer(1572, 2000);
    g.refresh();
    frame();
    // Images are made in kind order: attack, recovery, heat, cold.
    EXPECT_EQ(made, (std::vector<std::uint32_t>{16, 12, 10, 8}));
    EXPECT_EQ(textures(), (std::set<const void*>{&ids[0], &ids[1], &ids[2], &ids[3]}));
    EXPECT_EQ(skrq_test::vertices_of(disc).vertices, 0u);  // no glyph badge
    // The images are made once and kept.
    frame();
    EXPECT_EQ(made.size(), 4u);
    // The timers still run and the snapshot is fresh, so the empty frame is due to the stop alone.
    bi::deactivate();
    frame();
    EXPECT_EQ(skrq_test::foreground_vertices(), 0u);
}

TEST_F(BuffBadges, MissingOrBrokenIconsFallBackToGlyphs) {
    write_icon("AttackUp02.png", 16, 8);
    write_icon("HotDrink.png", 10, 10);
    std::ofstream(mod / "icons" / "CoolDrink.png") << "broken";  // DmgRecUp.png is missing
    ::testing::internal::CaptureStdout();
    bi::activate(mod.path());
    (void)::testing::internal::GetCapturedStdout();
    // Attack, stamina (never an icon), recovery, heat and cold running.
    g.put8(Player::player + 980, 1);
    g.timer(982, 2000).timer(1570, 2000).timer(1576, 2000).timer(1574, 2000).timer(1572, 2000);
    g.refresh();
    frame();
    // Neither the missing nor the broken file reaches the maker, and the two good ones are not
    // held up by them.
    EXPECT_EQ(made, (std::vector<std::uint32_t>{16, 10}));
    EXPECT_EQ(textures(), (std::set<const void*>{&ids[0], &ids[1]}));
    // Glyph badges on discs of 20 segments: stamina, recovery and cold, the 2nd, 3rd and 5th.
    const skrq_test::Span discs = skrq_test::vertices_of(disc);
    EXPECT_EQ(discs.vertices, 3u * 20);
    // Badges in kind order at 110 sx + i d, with d = 14 sx; the discs have radius 6 s, their
    // full-colour vertices half a pixel inside.
    const float sx = 1280 / 480.0f, s = 720 / 272.0f;
    // In a 1280 x 720 interface the step d is 37.33 and the radius 15.88. Stamina, at i = 1,
    // starts the span at 330.67 - 15.88 + 0.5 = 315.28; cold, at i = 4, ends it at 442.67 + 15.88
    // - 0.5 = 458.05. Glyphs thus keep their places among the icons.
    EXPECT_NEAR(discs.x0, 110 * sx + 1 * 14 * sx - 6 * s + 0.5f, 0.05f);
    EXPECT_NEAR(discs.x1, 110 * sx + 4 * 14 * sx + 6 * s - 0.5f, 0.05f);
}

TEST_F(BuffBadges, WithoutImagesEveryKindIsAGlyph) {
    // A null image means the maker could not deliver; the badge then falls back to its glyph even
    // though the file decoded well.
    bi::set_image_maker([](const bi::Icon&) -> void* { return nullptr; });
    write_icon("AttackUp02.png", 16, 8);
    ::testing::internal::CaptureStdout();
    bi::activate(mod.path());
    (void)::testing::internal::GetCapturedStdout();
    g.put8(Player::player + 980, 1);
    g.timer(982, 2000);
    for (std::uint32_t k = 0; k < 21; ++k) g.item(k, 2000);
    g.refresh();
    frame();
    EXPECT_TRUE(textures().empty());
    // 22 badges, each on its disc of 20 segments.
    EXPECT_EQ(skrq_test::vertices_of(disc).vertices, 22u * 20);
}

// Without a maker of its own the overlay hands its icons to the renderer's texture registry
// (glyphs stand in until the renderer has made them) and retires them when it stops, so that
// the next start loads its images afresh.
TEST_F(BuffBadges, IconImagesAreRetiredWhenTheOverlayStops) {
    bi::set_image_maker(nullptr);
    write_icon("AttackUp02.png", 16, 8);
    write_icon("HotDrink.png", 10, 10);
    // Handles are handed out in order: the icons' are the ones after this probe's.
    const std::uint64_t probe = varnel::gpu::register_ui_texture(1, 1, {0});
    varnel::gpu::retire_ui_texture(probe);
    ::testing::internal::CaptureStdout();
    bi::activate(mod.path());
    (void)::testing::internal::GetCapturedStdout();
    g.put8(Player::player + 980, 1);
    g.timer(982, 2000).timer(1574, 2000);
    g.refresh();
    frame();
    // The second frame is there to catch a repeated request: it would take the handle probe + 3,
    // which must still be unused.
    frame();
    const std::uint64_t icons[] = {probe + 1, probe + 2};
    for (const std::uint64_t handle : icons)
        EXPECT_EQ(varnel::gpu::ui_texture_status(handle), varnel::gpu::UiTextureStatus::pending)
            << handle << ": asked for once, and not made without a renderer";
    EXPECT_EQ(varnel::gpu::ui_texture_status(probe + 3), varnel::gpu::UiTextureStatus::destroyed)
        << "no image asked for twice";
    EXPECT_EQ(skrq_test::vertices_of(disc).vertices, 2u * 20) << "glyphs until then";

    // Stopping has to retire handles that are still pending too, not just images already made.
    bi::deactivate();
    for (const std::uint64_t handle : icons)
        EXPECT_NE(varnel::gpu::ui_texture_status(handle), varnel::gpu::UiTextureStatus::pending)
            << handle;
    // Started again, the overlay asks for new images.
    ::testing::internal::CaptureStdout();
    bi::activate(mod.path());
    (void)::testing::internal::GetCapturedStdout();
    g.refresh();
    frame();
    EXPECT_EQ(varnel::gpu::ui_texture_status(probe + 3), varnel::gpu::UiTextureStatus::pending);
    bi::deactivate();
}

TEST_F(BuffBadges, BlinkingBadgesTurnRed) {
    ::testing::internal::CaptureStdout();
    bi::activate(mod.path());
    (void)::testing::internal::GetCapturedStdout();
    // 200 is within the last 300 frames, where the badge blinks as well as pulses.
    g.timer(1570, 200);  // stamina, 200 frames: urgent
    g.refresh();
    // Interface time decides the blink: search the first half second for both phases.
    bool red = false, own = false;
    for (int i = 0; i < 30; ++i) {
        frame();
        // No single frame can show both phases of the one badge, so the flags gather over the
        // loop.
        red |= skrq_test::vertices_of(0xFF3030FF).vertices > 0;
        own |= skrq_test::vertices_of(0xFF4BDCFA).vertices > 0;
    }
    EXPECT_TRUE(red);
    EXPECT_TRUE(own);
}

}  // namespace
