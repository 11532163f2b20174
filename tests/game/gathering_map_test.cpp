// Gathering map markers: the map hook's capture of a quest laid out in a real guest memory, the
// filtered snapshot, and the markers on headless draw lists, as glyphs or as a mod's icons.
#include "game/hooks/gathering_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "game/hooks/overlay_clock.h"
#include "gpu/texpack/png_codec.h"
#include "tests/game/gathering_fixture.h"
#include "tests/game/overlay_draw_support.h"
#include "tests/support/temp_folder.h"

namespace {

namespace gm = varnel::tq::gathering_map;
using namespace skrq_test::gathering;

// The time in nanoseconds that the overlay clock returns. Tests move it by hand, so a capture's
// age is exact and no test has to sleep.
std::int64_t fake_now = 0;
std::int64_t fake_clock() { return fake_now; }
constexpr std::int64_t ms = 1'000'000;
// MIPS register numbers. The map hook takes the map object, the square's corner and the stack
// pointer from these registers, so a test sets them in place of running guest code.
constexpr unsigned s5 = 21, s6 = 22, s7 = 23, sp = 29, fp = 30;
constexpr std::uint32_t map = 0x09700000;
constexpr std::uint32_t stack = 0x09800000;

// The normal view: the player at world (0, 0) drawn at (100, 100), one pixel per unit, the map's
// square from (40, 20) with side 150. A world point (x, z) lies at (100 + x, 100 + z).
struct MapQuest : Quest {
    MapQuest() {
        put32(map + 0x530, player);
        // With the player's map position and the area's origin at zero, a marker's place depends
        // on the arrow and the scale alone: world x 10 gives 100 + 10 = 110.
        putf(player + 0x260, 0).putf(player + 0x268, 0);
        putf(0x09CDF040 + 32 * area, 0).putf(0x09CDF044 + 32 * area, 0);
        arrow(100, 100).scale(1, 1).square(40, 20, 1.0f);
        reg(s5, map).reg(sp, stack);
    }
    MapQuest& f(unsigned index, float value) {
        context.set_fpr_bits(index, std::bit_cast<std::uint32_t>(value));
        return *this;
    }
    MapQuest& arrow(float x, float y) { return f(12, x).f(13, y); }
    // The order of the registers is reversed here: x scales through f23 and z through f22.
    MapQuest& scale(float x, float z) { return f(23, x).f(22, z); }
    // The corner goes in as integers and the size as a factor of 150 pixels, so a factor of 1
    // gives a side of 150 and 8 / 150 a side of 8.
    MapQuest& square(std::uint32_t left, std::uint32_t top, float factor) {
        reg(s6, left).reg(s7, top);
        return f(24, factor);
    }
    // A point at world (x, z) of the map's numbering of kinds by record type.
    MapQuest& point(std::uint32_t i, float x, float z, std::int16_t type = 0) {
        // Adding a point also ends the list after it, so a test that rewrites point 0 alone is
        // left with a single point.
        record(i, {x, 0, z, 10, 1, 1, type});
        return *this;
    }
};

class GatheringMap : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
        fake_now = 10'000 * ms;
        varnel::tq::set_overlay_clock(fake_clock);
        gm::activate(data.path());
        // One bit per kind, five in all. Setting them here keeps a filter left by an earlier test
        // from hiding markers.
        gm::set_filters(0x1F);
    }
    // The hook's state is global, so it is reset here. The image maker has to go because the icon
    // test's lambda refers to a counter on that test's stack, and the clock goes back to the
    // default.
    void TearDown() override {
        gm::deactivate();
        gm::set_image_maker(nullptr);
        varnel::tq::set_overlay_clock(nullptr);
        ::unsetenv("SKRQ_DATA_DIR");
    }
    // Runs the hook on the present guest state and returns what passes the filters. Each call
    // replaces the markers of the one before, so a test can change the quest and capture again.
    gm::View capture(bool zoomed = false) {
        gm::capture(q.context, q.view(), zoomed);
        return gm::snapshot();
    }
    skrq_test::TempFolder data{"gathering-map"};
    MapQuest q;
};

TEST_F(GatheringMap, MarkersOfEveryKindInTheSquare) {
    // Types 3, 4 and 2 become mining, bugs and fishing, while 0 and 7 both become regular. Carving
    // spots come after the list's points, hence marker 5 at (100 - 10, 100 + 30).
    q.point(0, 10, 20, 0).point(1, 20, 20, 3).point(2, 30, 20, 4).point(3, 40, 20, 2);
    q.point(4, 50, 20, 7);
    q.carving(0, -10, 0, 30, 5);
    const gm::View v = capture();
    EXPECT_EQ(v.left, 40);
    EXPECT_EQ(v.top, 20);
    EXPECT_EQ(v.right, 190);
    EXPECT_EQ(v.bottom, 170);
    EXPECT_EQ(v.time, fake_now);
    ASSERT_EQ(v.markers.size(), 6u);
    const std::uint32_t kinds[] = {gm::regular, gm::mining,  gm::bugs,
                                   gm::fishing, gm::regular, gm::carving};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(v.markers[i].kind, kinds[i]) << i;
    EXPECT_EQ(v.markers[0].x, 110);
    EXPECT_EQ(v.markers[0].y, 120);
    EXPECT_EQ(v.markers[5].x, 90);
    EXPECT_EQ(v.markers[5].y, 130);
}

// Markers merge when they share a kind and lie less than one pixel apart on both axes. Differences
// of 0.5 and 0.9 merge; exactly 1.0 on one axis keeps both, even with the other axis equal.
TEST_F(GatheringMap, NearMarkersOfOneKindMerge) {
    struct Case {
        const char* what;
        float x2, z2;
        std::int16_t type2;
        std::size_t markers;
    };
    const Case cases[] = {
        {"same kind within a pixel", 10.5f, 10.9f, 0, 1},
        {"other kind within a pixel", 10.5f, 10.9f, 3, 2},
        {"same kind a pixel apart in x", 11.0f, 10.0f, 0, 2},
        {"same kind a pixel apart in y", 10.0f, 9.0f, 0, 2},
    };
    for (const Case& c : cases) {
        q.point(0, 10, 10, 0).point(1, c.x2, c.z2, c.type2);
        EXPECT_EQ(capture().markers.size(), c.markers) << c.what;
    }
}

TEST_F(GatheringMap, TheSquaresEdgeCounts) {
    struct Case {
        float x, z;
        bool shown;
    };
    // The square covers 40 to 190 across and 20 to 170 down, both ends included. World x -60 lands
    // on 40 and is shown, -61 lands on 39 and is not; z 70 lands on 170, the last row that counts.
    const Case cases[] = {{-60, 0, true}, {-61, 0, false}, {90, 0, true}, {91, 0, false},
                          {0, -80, true}, {0, -81, false}, {0, 70, true}, {0, 71, false}};
    for (const Case& c : cases) {
        q.point(0, c.x, c.z);
        EXPECT_EQ(capture().markers.size(), c.shown ? 1u : 0u) << c.x << "," << c.z;
    }
}

TEST_F(GatheringMap, SquaresOutOfRangeYieldNothing) {
    struct Case {
        const char* what;
        std::uint32_t left, top;
        float side;
        std::size_t markers;
    };
    // The far edges may pass the 480 x 272 screen by one pixel: 331 + 150 = 481 is accepted and
    // 332 + 150 = 482 refused, as 123 + 150 = 273 is accepted and 274 refused. The side must be at
    // least 8.
    const Case cases[] = {
        {"side 8", 40, 20, 8.0f, 1},          {"side 7.9", 40, 20, 7.9f, 0},
        {"side 545", 0, 0, 545.0f, 0},        {"right at 481", 331, 20, 150, 1},
        {"right past 481", 332, 20, 150, 0},  {"bottom at 273", 40, 123, 150, 1},
        {"bottom past 273", 40, 124, 150, 0},
    };
    for (const Case& c : cases) {
        // The point sits at the square's top-left corner.
        q.square(c.left, c.top, c.side / 150).point(0, c.left - 100.0f, c.top - 100.0f);
        const gm::View v = capture();
        EXPECT_EQ(v.markers.size(), c.markers) << c.what;
        if (c.markers == 0) {
            // A refused square clears the bounds along with the markers, so nothing of the
            // previous capture remains.
            EXPECT_EQ(v.right, 0) << c.what;
        }
    }
}

// The scales come from the map object times 760, so x is 100 + 10 * 2 = 120 and y is 100 + 10 * 3
// = 130. The side is f21 times 5.0666666, here 100, which puts the right edge at 50 + 100. The
// normal view's registers still hold a scale of 1 and the corner (40, 20), so reading those by
// mistake would show.
TEST_F(GatheringMap, TheZoomedViewReadsItsOwnRegisters) {
    q.putf(map + 0x564, 2.0f / 760).putf(map + 0x568, 3.0f / 760);
    q.f(21, 100 / 5.0666666f).reg(fp, 50).put16(stack + 0x6E, 30);
    q.point(0, 10, 10);
    const gm::View v = capture(true);
    ASSERT_EQ(v.markers.size(), 1u);
    EXPECT_FLOAT_EQ(v.markers[0].x, 120);
    EXPECT_FLOAT_EQ(v.markers[0].y, 130);
    EXPECT_FLOAT_EQ(v.left, 50);
    EXPECT_FLOAT_EQ(v.top, 30);
    EXPECT_NEAR(v.right, 150, 1e-3);
    q.reg(sp, stack + 1);  // the top's half-word misaligned
    EXPECT_TRUE(capture(true).markers.empty());
}

TEST_F(GatheringMap, GuestChecksLeaveTheViewEmpty) {
    struct Case {
        const char* what;
        std::uint32_t address, value;
    };
    const Case cases[] = {
        {"quest overlay gone", 0x09A6F490, 0},
        {"another player", map + 0x530, player + 4},
        {"not in a quest", player_data + 0x2C, 0},  // quest state 0 in the word holding +0x2E
        {"the area table empty", 0x09CE4808 + 8 * table_index, 0},
    };
    q.point(0, 10, 10);
    for (const Case& c : cases) {
        const std::uint32_t good = q.get32(c.address);
        // An intact capture comes first in every round. It proves that the previous case was
        // restored, and it leaves a marker in the store which the refused capture then has to
        // remove.
        ASSERT_EQ(capture().markers.size(), 1u) << c.what;
        q.put32(c.address, c.value);
        EXPECT_TRUE(capture().markers.empty()) << c.what;
        q.put32(c.address, good);
    }
    // Quest state 3 counts with the quest object's +0 at 1 and +1 below 3.
    q.put8(player_data + 0x2E, 3).put8(quest, 1).put8(quest + 1, 2);
    EXPECT_EQ(capture().markers.size(), 1u);
    q.put8(quest + 1, 3);
    EXPECT_TRUE(capture().markers.empty());
}

TEST_F(GatheringMap, HidingAKindFiltersTheSnapshotNotTheStore) {
    q.point(0, 10, 10, 2).point(1, 20, 20, 0);
    ASSERT_EQ(capture().markers.size(), 2u);
    // No capture runs between the filter changes, so the fishing marker that returns at the end
    // must have stayed in the store.
    gm::set_filters(0x1F & ~(1u << gm::fishing));
    const gm::View hidden = gm::snapshot();
    ASSERT_EQ(hidden.markers.size(), 1u);
    EXPECT_EQ(hidden.markers[0].kind, gm::regular);
    // Bits above the five kinds are dropped, so 0xFF reads back as 0x1F.
    gm::set_filters(0xFF);
    EXPECT_EQ(gm::filters(), 0x1Fu);
    EXPECT_EQ(gm::snapshot().markers.size(), 2u);
}

TEST_F(GatheringMap, AtMost4096Markers) {
    // 20 lists of 256 points on a 2-pixel grid: 5120 distinct places.
    const std::uint32_t lists = 20;
    q.put32(0x09CE4808 + 8 * table_index, lists);
    for (std::uint32_t l = 0; l < lists; ++l) {
        // Every table entry names the player's area, so all 20 lists are read. A list needs 256 *
        // 24 = 6144 bytes and they start 8192 apart, so none overlaps the next.
        q.put16(area_ids + 2 * l, area).put32(offsets + 4 * l, 0x1000 + l * 0x2000);
        for (std::uint32_t r = 0; r < 256; ++r) {
            const std::uint32_t n = l * 256 + r;
            const std::uint32_t at = base + 0x1000 + l * 0x2000 + 24 * r;
            // 70 columns and 74 rows reach world (78, 66), which is still inside the square, and
            // the 2-pixel step prevents merging. The limit on markers is thus the one thing that
            // can reduce the count.
            q.putf(at, -60.0f + 2 * (n % 70)).putf(at + 8, -80.0f + 2 * (n / 70));
            q.putf(at + 12, 1).put16(at + 16, 1).put16(at + 18, 1).put16(at + 20, 0);
        }
    }
    EXPECT_EQ(capture().markers.size(), gm::kMaxMarkers);
}

TEST_F(GatheringMap, StaleAfter150Ms) {
    skrq_test::OverlayFrame frame;
    q.point(0, 10, 10);
    capture();
    EXPECT_TRUE(gm::visible());
    // The limit is exclusive: a capture 149 ms old still shows, one of exactly 150 ms does not.
    fake_now += 149 * ms;
    EXPECT_TRUE(gm::visible());
    fake_now += 1 * ms;
    EXPECT_FALSE(gm::visible());
    gm::set_enabled(false);
    EXPECT_TRUE(gm::snapshot().markers.empty());
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before
    // activate reads it. Empty bytes leave a file of length zero.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> png(std::uint32_t side) {
    // One opaque colour in every texel; the encoder reads the words as bytes, lowest first.
    std::vector<std::uint32_t> texels(side * side, 0xFF20C040);
    return varnel::gpu::encode_png(reinterpret_cast<const std::uint8_t*>(texels.data()), side,
                                   side);
}

// The icons are loaded once per process and kept, so the bad files come before the good ones.
TEST_F(GatheringMap, GlyphsUntilAModSuppliesIcons) {
    int made = 0;
    // Stands in for the renderer: it counts the images and returns a distinct handle for each,
    // 0x1001 for the first, which the draw commands are searched for below.
    gm::set_image_maker([&](std::uint32_t w, std::uint32_t h, std::span<const std::uint32_t> t) {
        ++made;
        EXPECT_EQ(t.size(), std::size_t{w} * h);
        return reinterpret_cast<void*>(std::uintptr_t{0x1000} + made);
    });
    const skrq_test::TempFolder bad{"gathering-map-bad"};
    gm::activate(bad.path() / "no-such-mod");
    std::vector<std::uint8_t> big = png(8);
    big.resize(2 * 1024 * 1024, 0);  // a PNG with a tail making the file 2 MiB
    write_file(bad.path() / "icons" / "pickaxe.png", big);
    std::vector<std::uint8_t> corrupt = png(8);
    // Half of the file is cut away, so the PNG starts correctly but cannot be decoded.
    corrupt.resize(corrupt.size() / 2);
    write_file(bad.path() / "icons" / "herb.png", corrupt);
    write_file(bad.path() / "icons" / "bug-net.png", {});
    gm::activate(bad.path());
    for (std::uint32_t kind = 0; kind < 5; ++kind) EXPECT_FALSE(gm::has_icon(kind)) << kind;

    q.point(0, 10, 10, 3).point(1, 20, 20, 0);
    {
        skrq_test::OverlayFrame frame;
        capture();
        gm::draw();
        EXPECT_GT(frame.bounds_of(0xF5FFCB7B).count, 0) << "the pickaxe glyph";
        EXPECT_GT(frame.bounds_of(0xF58FE67D).count, 0) << "the leaf glyph";
        // Without a usable icon the maker must not be called at all.
        EXPECT_EQ(made, 0);
    }

    const skrq_test::TempFolder good{"gathering-map-good"};
    write_file(good.path() / "icons" / "pickaxe.png", png(16));
    write_file(good.path() / "icons" / "fishing-rod.png", png(4));
    gm::activate(good.path());
    EXPECT_TRUE(gm::has_icon(gm::mining));
    EXPECT_TRUE(gm::has_icon(gm::fishing));
    EXPECT_FALSE(gm::has_icon(gm::regular));
    {
        // Window 960 x 544: kx = ky = 2, c = 4.8; the pickaxe at (220, 220) as a 11.28 px image.
        skrq_test::OverlayFrame frame;
        capture();
        gm::draw();
        // Two icons are loaded but one image is made: no fishing point is on the map, so an image
        // is created when its marker is first drawn, not on loading.
        EXPECT_EQ(made, 1);
        EXPECT_EQ(frame.bounds_of(0xF5FFCB7B).count, 0) << "no pickaxe glyph";
        EXPECT_GT(frame.bounds_of(0xF58FE67D).count, 0) << "the leaf stays a glyph";
        bool drawn = false;
        for (const ImDrawCmd& cmd : frame.list().CmdBuffer)
            drawn |= cmd.TextureId == reinterpret_cast<void*>(std::uintptr_t{0x1001});
        EXPECT_TRUE(drawn);
        // The image is drawn with a white tint, so its corners are found by that colour: half of
        // 11.28 is 5.64, giving 214.36 on the left and 225.64 at the bottom.
        const auto white = frame.bounds_of(0xFFFFFFFF);
        EXPECT_NEAR(white.min.x, 220 - 2.35f * 4.8f / 2, 1e-3);
        EXPECT_NEAR(white.max.y, 220 + 2.35f * 4.8f / 2, 1e-3);
        // The leaf at world (20, 20) is centred on 240 in the window, and its dark disc reaches
        // 4.8 + 1.3 pixels further right, to 246.1.
        const auto disc = frame.bounds_of(0xE10E1207);
        EXPECT_NEAR(disc.max.x, 240 + 4.8f + 1.3f, 0.01f);
    }
}

TEST_F(GatheringMap, GlyphsAtTheirPixelsAndClipped) {
    skrq_test::OverlayFrame frame;
    q.point(0, 20, 20, 4).point(1, -60, 0, 2);  // a fish on the square's left edge
    capture();
    gm::draw();
    const float c = 4.8f;
    const auto fish = frame.bounds_of(0xF5DDE26C);
    // Centre (80, 200): the nose at -1 c, the tail's end at 0.95 c.
    EXPECT_NEAR(fish.min.x, 80 - c, 1e-3);
    EXPECT_NEAR(fish.max.x, 80 + 0.95f * c, 1e-3);
    EXPECT_NEAR(fish.min.y, 200 - 0.62f * c, 1e-3);
    // The clip rectangle of the draw commands is the square in window pixels.
    const ImDrawCmd* drawn = nullptr;
    for (const ImDrawCmd& cmd : frame.list().CmdBuffer)
        if (cmd.ElemCount > 0) drawn = &cmd;
    ASSERT_NE(drawn, nullptr);
    const ImDrawCmd& cmd = *drawn;
    // Guest pixels double in this window: 40, 20, 190 and 170 become 80, 40, 380 and 340.
    EXPECT_FLOAT_EQ(cmd.ClipRect.x, 80);
    EXPECT_FLOAT_EQ(cmd.ClipRect.y, 40);
    EXPECT_FLOAT_EQ(cmd.ClipRect.z, 380);
    EXPECT_FLOAT_EQ(cmd.ClipRect.w, 340);
}

}  // namespace
