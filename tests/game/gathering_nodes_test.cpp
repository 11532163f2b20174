// Gathering markers: the nearest-point search, the tool start and the button repeat on a quest
// laid out in a real guest memory, the marker placement, and the badge on headless draw lists.
#include "game/hooks/gathering_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "game/hooks/damage_events.h"
#include "game/hooks/overlay_clock.h"
#include "tests/game/gathering_fixture.h"
#include "tests/game/overlay_draw_support.h"
#include "tests/support/temp_folder.h"

namespace {

namespace gn = varnel::tq::gathering_nodes;
using namespace skrq_test::gathering;

// Time in nanoseconds as the hooks see it, moved by the tests so that the limits on age can be met
// exactly.
std::int64_t fake_now = 0;
std::int64_t fake_clock() { return fake_now; }
constexpr std::int64_t ms = 1'000'000;
// MIPS argument registers: the repeat hook finds the object in a0 and the pad word in a1.
constexpr unsigned a0 = 4, a1 = 5;

class Gathering : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
        fake_now = 10'000 * ms;
        varnel::tq::set_overlay_clock(fake_clock);
        gn::activate({});
    }
    void TearDown() override {
        // The projector is dropped after deactivation because the overlay tests install one that
        // holds a pointer to their fixture.
        gn::deactivate();
        gn::set_projector(nullptr);
        varnel::tq::set_overlay_clock(nullptr);
        ::unsetenv("SKRQ_DATA_DIR");
    }
    // One pass of the search, which also starts a tool action in the player's memory when the
    // button is held and the tool is there. A press is tracked from pass to pass, so the number
    // and order of calls matter in the tests below.
    gn::Status update() {
        gn::update(q.context, q.view());
        return gn::snapshot();
    }
    // The game's pad word after the repeat hook saw it.
    std::uint32_t repeat(std::uint32_t pad = 0x0010) {
        // The default 0x0010 is a bit unrelated to the held button. It must survive, so a repeat
        // gives 0x2010 and a refusal returns 0x0010 unchanged.
        q.reg(a0, player).reg(a1, pad);
        gn::repeat_input(q.context, q.view());
        return q.reg(a1);
    }
    skrq_test::TempFolder data{"gathering"};
    Quest q;
};

TEST_F(Gathering, HeightWindowRadiusAndTies) {
    struct Case {
        const char* what;
        float px, py;
        std::uint32_t kind;
    };
    // One point at (100, 50, 0) of radius 30.
    const Case cases[] = {
        {"on the radius", 130, 50, gn::regular},
        {"just outside the radius", 130.01f, 50, gn::none},
        {"200 below", 100, -150, gn::regular},
        {"just over 200 below", 100, -150.1f, gn::none},
        {"99.9 above", 100, 149.9f, gn::regular},
        {"100 above", 100, 150, gn::none},
    };
    q.record(0, {100, 50, 0, 30});
    for (const Case& c : cases) {
        q.at(c.px, c.py, 0);
        EXPECT_EQ(update().kind, c.kind) << c.what;
    }

    // Two points at the same distance: the earlier record wins; a nearer later one wins.
    q.at(0, 0, 0).record(0, {10, 0, 0, 20, 1, 1, 3}).record(1, {-10, 0, 0, 20, 1, 1, 4});
    EXPECT_EQ(update().kind, gn::mining);
    q.record(1, {-9, 0, 0, 20, 1, 1, 4});
    EXPECT_EQ(update().kind, gn::bugs);
}

TEST_F(Gathering, RecordsThatEndOrSkip) {
    struct Case {
        const char* what;
        Record first;
        std::uint32_t kind;
    };
    // The bug point behind each first record tells the outcomes apart: none means that the scan
    // stopped at the first record, bugs that it was passed over and the scan went on. In the last
    // case the first record is accepted and wins, being at distance 0 against 1.
    const Case cases[] = {
        {"radius 10001 ends the scan", {500, 0, 0, 10001}, gn::none},
        {"radius -1 ends the scan", {500, 0, 0, -1}, gn::none},
        {"non-finite y ends the scan", {500, NAN, 0, 5}, gn::none},
        {"an exhausted point is skipped", {0, 0, 0, 50, 1, 0, 3}, gn::bugs},
        {"an empty slot is skipped", {0, 0, 0, 50, 0xFFFF, 1, 3}, gn::bugs},
        {"a negative type is skipped", {0, 0, 0, 50, 1, 1, -1}, gn::bugs},
        {"radius 10000 is fine", {0, 0, 0, 10000, 1, 1, 3}, gn::mining},
    };
    for (const Case& c : cases) {
        q.record(0, c.first).record(1, {0, 0, 1, 50, 1, 1, 4});
        q.carving(0, 0, 0, 0, 50);  // a carving spot would otherwise qualify at the same place
        q.put16(carvings + 24, 0);  // not carvable
        EXPECT_EQ(update().kind, c.kind) << c.what;
    }
}

TEST_F(Gathering, CarvingSpotsAndTheirWord) {
    // Slot 3 is used while slots 0 to 2 stay unset, so the search must not stop at the first
    // unused slot as it does at the end of a point list.
    q.carving(3, 0, 0, 5, 20);
    EXPECT_EQ(update().kind, gn::carving);
    // A carving spot is ready although the pouch is empty, since it needs no tool.
    EXPECT_TRUE(gn::snapshot().ready);
    q.put16(carvings + 3 * 32 + 28, area + 1);  // another area
    EXPECT_EQ(update().kind, gn::none);
    // The area is put back in the same statement, so the changed code word alone accounts for the
    // missing spot.
    q.put16(carvings + 3 * 32 + 28, area).put32(0x0886CC24, 0);
    EXPECT_EQ(update().kind, gn::none);
}

TEST_F(Gathering, SheathedFreeAndInTheQuestScene) {
    q.record(0, {0, 0, 0, 50});
    ASSERT_EQ(update().kind, gn::regular);
    q.put32(player + 0x410, 0x08);
    EXPECT_EQ(update().kind, gn::none) << "weapon drawn";
    // The weapon flag is cleared before the busy flag is set, so each result has one cause.
    q.put32(player + 0x410, 0).put8(player + 0x298, 1);
    EXPECT_EQ(update().kind, gn::none) << "busy";
    q.put8(player + 0x298, 0).put8(player + 0x325, 2);
    EXPECT_EQ(update().kind, gn::none) << "no points apply";
    q.put8(player + 0x325, 1).put32(0x09A6F490, 0);
    EXPECT_EQ(update().kind, gn::none) << "quest overlay gone";
}

TEST_F(Gathering, MarkerAboveTheCharacterAt) {
    q.record(0, {10, 20, 30, 50}).at(10, 20, 30);
    // Changes the height of the marker position but not that of the distance position. The result
    // 7 + 140 = 147 shows which of the two the marker follows, while the search still finds the
    // point.
    q.putf(player + 0x44, 7.0f);
    const gn::Status s = update();
    EXPECT_EQ(s.position, (std::array<float, 3>{10, 147, 30}));
    EXPECT_EQ(s.time, fake_now);
}

TEST_F(Gathering, BugPointWithoutANetIsNotReadyAndWritesNothing) {
    q.record(0, {0, 0, 0, 50, 1, 1, 4}).hold(true);
    q.pouch_slot(0, 144, 3);  // a pickaxe does not catch bugs
    q.pouch_slot(1, 148, 0);  // a net used up
    // The copied range covers the action byte at + 0x299 and the tool at + 0x694, so a start
    // attempted without a net would show in the comparison.
    const auto before = q.bytes(player, 0x700);
    const gn::Status s = update();
    EXPECT_EQ(s.kind, gn::bugs);
    EXPECT_FALSE(s.ready);
    EXPECT_EQ(q.bytes(player, 0x700), before);
    EXPECT_EQ(repeat(), 0x0010u);
}

TEST_F(Gathering, ANetInThePouchStartsTheAction) {
    q.record(0, {0, 0, 0, 50, 1, 1, 4}).hold(true).pouch_slot(4, 148, 1).pouch_slot(7, 150, 2);
    // Non-zero values here make it visible that starting the action resets both bytes.
    q.put8(player + 0x1D5, 7).put8(player + 0x1D6, 7);
    EXPECT_TRUE(update().ready);
    EXPECT_EQ(q.get8(player + 0x299), 0x52);
    // Of the two nets carried, the one in slot 4 is written as the tool in use.
    EXPECT_EQ(q.get16(player + 0x694), 148);
    EXPECT_EQ(q.get8(player + 0x1D5), 0);
    EXPECT_EQ(q.get8(player + 0x1D6), 0);

    // Mining with the alternative pickaxe; an action under way is left alone.
    q.record(0, {0, 0, 0, 50, 1, 1, 3}).pouch_slot(4, 1225, 1).put8(player + 0x299, 0);
    update();
    EXPECT_EQ(q.get8(player + 0x299), 0x51);
    EXPECT_EQ(q.get16(player + 0x694), 1225);
    // With action 9 under way, neither the action nor the tool may be written, even though the
    // point, the pickaxe and the button all allow a start.
    q.put8(player + 0x299, 9).put16(player + 0x694, 0);
    update();
    EXPECT_EQ(q.get8(player + 0x299), 9);
    EXPECT_EQ(q.get16(player + 0x694), 0);
}

TEST_F(Gathering, RepeatOnlyWhenEveryConditionHolds) {
    q.record(0, {0, 0, 0, 50}).hold(true);
    // The repeat relies on a point found by an earlier pass, so update must come first.
    update();
    ASSERT_EQ(repeat(), 0x2010u);

    struct Case {
        const char* what;
        std::uint32_t address;
        std::uint32_t bad;
        int width;  // 8, 16 or 32
    };
    const Case cases[] = {
        {"the store's word", 0x088D61FC, 0, 32},
        {"the quest overlay's word", 0x09A6F490, 0, 32},
        {"the button released", held, 0, 32},
        {"quest state 1", player_data + 0x2E, 1, 8},
        {"the state block's flag", state_block + 0x961, 1, 8},
        {"weapon drawn", player + 0x410, 0x08, 32},
        {"the point exhausted", list + 18, 0, 16},
        {"a bad state block", 0x089CBD04, 0x09600002, 32},
        {"the player walked off", player + 0x200, 0x42C80000, 32},  // x = 100
    };
    for (const Case& c : cases) {
        // Saves the whole aligned word around the address, because the narrow cases change part of
        // it. The point's remaining count at list + 18 is saved with its id from list + 16, and
        // both come back together.
        const std::uint32_t good = q.get32(c.address & ~3u);
        if (c.width == 8) q.put8(c.address, static_cast<std::uint8_t>(c.bad));
        if (c.width == 16) q.put16(c.address, static_cast<std::uint16_t>(c.bad));
        if (c.width == 32) q.put32(c.address, c.bad);
        // No update runs inside the loop, so the repeat itself must read every condition again
        // from guest memory at the moment of the call.
        EXPECT_EQ(repeat(), 0x0010u) << c.what;
        q.put32(c.address & ~3u, good);
        // Getting the bit back without a new press shows that a refused repeat does not use the
        // press up. An update that finds no point does, as the test of two points shows.
        EXPECT_EQ(repeat(), 0x2010u) << c.what << " restored";
    }
    // Another object stores its pad word.
    q.reg(a0, player + 4).reg(a1, 1);
    gn::repeat_input(q.context, q.view());
    EXPECT_EQ(q.reg(a1), 1u);
}

TEST_F(Gathering, HoldingIntoASecondPointStopsUntilRelease) {
    q.record(0, {0, 0, 0, 30}).record(1, {100, 0, 0, 30}).hold(true);
    update();
    EXPECT_EQ(repeat(), 0x2010u);
    // 50 away from both points, each of radius 30. The update made here with the button still down
    // is what uses the press up.
    q.at(50, 0, 0);  // between the points
    EXPECT_EQ(update().kind, gn::none);
    EXPECT_EQ(repeat(), 0x0010u);
    q.at(100, 0, 0);
    EXPECT_EQ(update().kind, gn::regular);
    EXPECT_EQ(repeat(), 0x0010u) << "the press was used up";
    q.hold(false);
    // The release has to be seen by an update. Without this call the hook would take the button as
    // held throughout, and the second point would stay blocked.
    update();
    q.hold(true);
    update();
    EXPECT_EQ(repeat(), 0x2010u) << "a new press";

    // Drawing the weapon uses the press up as well.
    q.put32(player + 0x410, 0x08);
    update();
    q.put32(player + 0x410, 0);
    update();
    EXPECT_EQ(repeat(), 0x0010u);
}

TEST_F(Gathering, ClearAndSwitchReset) {
    q.record(0, {0, 0, 0, 30}).hold(true);
    update();
    // The quest and the held button are unchanged, so the refusal that follows comes from the
    // cleared state alone.
    gn::clear();
    EXPECT_EQ(gn::snapshot().kind, gn::none);
    EXPECT_EQ(repeat(), 0x0010u);
    gn::set_enabled(false);
    EXPECT_EQ(update().kind, gn::none);
    // The switch is global to the hook, so it is turned on again for the tests that follow.
    gn::set_enabled(true);
}

TEST(GatheringMarkerPosition, ClampedAndLiftedAboveTheMiddle) {
    struct Case {
        const char* what;
        float x, y;
        float ex, ey;
    };
    // W 960, H 544, s 25: the band 22.0 px, the middle band's limit 0.42 H.
    const float band = 0.040441178f * 544;
    // The badge is raised by its size and the band: 500 - 25 - 22 = 453. At the top, 10 - 47 would
    // leave the window, so y stops at 25. Across, x stays between 30 and 935. In the middle, 353
    // would cover the centre of the view, so the badge goes up to 228.48 - 22 - 27.5 = 178.98,
    // while the same height at x 100 is left at 353.
    const Case cases[] = {
        {"top edge", 100, 10, 100, 25},
        {"right edge", 955, 500, 935, 500 - 25 - band},
        {"left edge", 5, 500, 30, 500 - 25 - band},
        {"middle lifted", 480, 400, 480, 0.42f * 544 - band - 27.5f},
        {"beside the middle", 100, 400, 100, 400 - 25 - band},
    };
    for (const Case& c : cases) {
        const auto p = gn::marker_position(c.x, c.y, 960, 544, 25);
        EXPECT_FLOAT_EQ(p[0], c.ex) << c.what;
        EXPECT_FLOAT_EQ(p[1], c.ey) << c.what;
    }
}

class GatheringOverlay : public Gathering {
protected:
    void SetUp() override {
        // The base set-up has to run first: it installs the fake clock, from which the camera
        // capture below takes its time.
        Gathering::SetUp();
        // Replaces the real projection: it notes the world point it is given, ignores the matrix
        // and returns a fixed place, so the badge's pixels do not depend on camera arithmetic.
        gn::set_projector([this](const std::array<float, 3>& p, const float*) {
            seen = p;
            return std::optional<std::pair<float, float>>(projected);
        });
        // The camera routine returns where the capture expects it.
        q.put32(0x0886941C, 0x03E00008);
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        q.context.write_vfpu_matrix(m, 4, 4);
        varnel::tq::damage_events::capture_camera(q.context, q.view());
    }
    // A fraction of the window: 0.1 of 960 is 96 and 0.9 of 544 is 489.6.
    std::pair<float, float> projected{0.1f, 0.9f};
    std::array<float, 3> seen{};
};

TEST_F(GatheringOverlay, VisibleForAQuarterSecond) {
    skrq_test::OverlayFrame frame;
    q.record(0, {0, 0, 0, 30});
    update();
    EXPECT_TRUE(gn::visible());
    // The limit is exclusive: 249 ms after the update the marker still shows, at 250 ms it is
    // gone.
    fake_now += 249 * ms;
    EXPECT_TRUE(gn::visible());
    fake_now += 1 * ms;
    EXPECT_FALSE(gn::visible());
}

TEST_F(GatheringOverlay, BadgeAndIconsAtTheirPixels) {
    // Window 960 x 544: s = 25; projected (96, 489.6) stays where it is but for the band.
    const float s = 25.0f;
    // 489.6 - 25 - 22 = 442.6. The badge at x 96 is clear of the middle band, so it is not lifted
    // further.
    const float cy = 489.6f - s - 0.040441178f * 544;
    struct Case {
        std::int16_t type;
        ImU32 colour;  // a colour only this kind's icon uses
    };
    const Case cases[] = {{3, 0xFF68AADA}, {4, 0xFFDCE9CC}, {0, 0xFFF0FFFF}};
    for (const Case& c : cases) {
        // A new frame for each kind, so that shapes drawn for the previous one cannot satisfy the
        // checks.
        skrq_test::OverlayFrame frame;
        q.record(0, {0, 0, 0, 30, 1, 1, c.type});
        update();
        ASSERT_TRUE(gn::visible());
        gn::draw();
        // The point handed to the projector is the player's position at the origin, raised by 140.
        EXPECT_EQ(seen, (std::array<float, 3>{0, 140, 0}));
        const auto badge = frame.bounds_of(0xF52E6010);
        // Half the width is 25 * sqrt(3) / 2 = 21.65 and half the height is 25, the proportions of
        // a regular hexagon standing on a corner.
        EXPECT_NEAR(badge.min.x, 96 - s * std::sqrt(3.0f) / 2, 0.01f);
        EXPECT_NEAR(badge.max.x, 96 + s * std::sqrt(3.0f) / 2, 0.01f);
        EXPECT_NEAR(badge.min.y, cy - s, 0.01f);
        EXPECT_NEAR(badge.max.y, cy + s, 0.01f);
        const auto icon = frame.bounds_of(c.colour);
        ASSERT_GT(icon.count, 0) << c.type;
        EXPECT_TRUE(icon.min.x >= 96 - s && icon.max.x <= 96 + s) << c.type;
        EXPECT_TRUE(icon.min.y >= cy - s && icon.max.y <= cy + s) << c.type;
    }
    // The net's mesh: three lines across at -0.43 s, -0.28 s and -0.13 s.
    skrq_test::OverlayFrame frame;
    q.record(0, {0, 0, 0, 30, 1, 1, 4});
    update();
    gn::draw();
    const auto mesh = frame.bounds_of(0xFFDCE9CC);
    EXPECT_NEAR(mesh.min.x, 96 - 0.16f * s - 0, 1.0f);
    EXPECT_NEAR(mesh.max.x, 96 + 0.46f * s, 1.0f);
}

TEST_F(GatheringOverlay, NothingWithoutAFreshCameraOrWhenFiltered) {
    skrq_test::OverlayFrame frame;
    q.record(0, {0, 0, 0, 30});
    fake_now += 250 * ms;  // the camera is now a quarter second old
    // The update comes after the clock has moved, so the status is fresh and visible while the
    // camera from the set-up is too old. Drawing must then produce no badge.
    update();
    ASSERT_TRUE(gn::visible());
    gn::draw();
    EXPECT_EQ(frame.bounds_of(0xF52E6010).count, 0);
}

}  // namespace
