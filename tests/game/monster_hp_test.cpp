// The large-enemy health panel: the capture and refresh hooks on a quest laid out in a real guest
// memory, and the panel and its notices as exact draw lists of headless interface frames.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fstream>

#include "game/guest_layout.h"
#include "game/hooks/damage_events.h"
#include "game/hooks/modern_camera.h"
#include "game/hooks/monster_hp.h"
#include "game/hooks/overlay_clock.h"
#include "game/hooks/profile_hooks.h"
#include "game/monster_hp_panel.h"
#include "runtime/loader/elf.h"
#include "runtime/runtime.h"
#include "settings/launcher_ini.h"
#include "tests/game/camera_fixture.h"
#include "tests/game/overlay_draw_support.h"
#include "tests/game/racing_view.h"
#include "tests/mods/headless_ui.h"
#include "tests/support/temp_folder.h"

namespace {

namespace mh = varnel::tq::monster_hp;
namespace launcher_ini = varnel::tq::launcher_ini;
constexpr std::int64_t ms = 1'000'000;
// Both fake clocks read this one value in nanoseconds, signed for the overlay clock and unsigned
// for the modern camera's, so the two stay in step.
std::int64_t fake_now = 0;
std::int64_t fake_clock() { return fake_now; }
std::uint64_t fake_clock_u() { return static_cast<std::uint64_t>(fake_now); }

// The hooks look for these guest words before they do their work. Later tests clear one at a time:
// without 0x09AC7AD4 no snapshot is valid, without 0x09AC7AF4 capture stores nothing, and without
// 0x09AD8088 the remembered part breaks are dropped.
constexpr skrq_test::GuestFixture::Word quest_words[] = {
    {0x09AC7AD4, 0xA6A202E4}, {0x09AC7AF4, 0x24020009}, {0x09AD8088, 0xA6050774}};

// A quest in area 7 with the game's health and part-break stores in place.
struct Quest : skrq_test::QuestCamera {
    // Besides the scene of the base, refresh needs the words above and a player record within
    // bounds, or the snapshot is not valid.
    Quest() {
        put_words(quest_words);
        put32(varnel::tq::layout::player_object_pointer, player);
    }
    // The defaults make a valid panel entry: species 1 is a large enemy, and health lies between 0
    // and a positive maximum. k is the place in the enemy list, so calling again with the same k
    // puts another enemy there.
    Quest& large(std::uint32_t k, std::uint32_t actor, std::int16_t health = 500,
                 std::int16_t maximum = 1000, std::uint8_t species = 1) {
        enemy(k, actor, 0, 0, species, health, maximum);
        return *this;
    }
    // One bit for each broken part. Refresh compares them with the bits it saw last.
    Quest& broken(std::uint32_t actor, std::uint16_t bits) {
        put16(actor + 1908, bits);
        return *this;
    }
    void refresh() { mh::refresh(context, view()); }
    // The hook takes the actor from guest register 21 and not from the enemy list, so the register
    // has to be set first.
    void capture(std::uint32_t actor) {
        reg(21, actor);
        mh::capture(context, view());
    }
};

class MonsterHp : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = 50'000 * ms;
        varnel::tq::set_overlay_clock(fake_clock);
        mh::set_enabled(true);
    }
    // Switching off also empties the table and the snapshot, so the next test starts with none of
    // these records.
    void TearDown() override {
        mh::set_enabled(false);
        varnel::tq::set_overlay_clock(nullptr);
    }
    Quest g;
};

TEST_F(MonsterHp, NineLargeEnemiesShowTheEightLowestAddresses) {
    const std::uint32_t actors[] = {0x09680000, 0x09610000, 0x09670000, 0x09600000, 0x09690000,
                                    0x09620000, 0x09660000, 0x09630000, 0x09650000};
    // The addresses go in out of order, so a result in list order would not pass. 0x09690000 is
    // the highest of the nine and the one that falls out.
    for (std::uint32_t k = 0; k < 9; ++k) g.large(k, actors[k]);
    g.large(9, 0x09640000, 500, 1000, 3);  // a small enemy: no name
    g.refresh();
    const mh::Snapshot s = mh::snapshot();
    ASSERT_TRUE(s.valid);
    ASSERT_EQ(s.count, 8u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        // 0x09640000 belongs to the small enemy, so after the fourth entry the run jumps from
        // 0x09630000 to 0x09650000.
        const std::uint32_t expected =
            i < 4 ? 0x09600000 + i * 0x10000 : 0x09650000 + (i - 4) * 0x10000;
        EXPECT_EQ(s.enemies[i].actor, expected) << i;
    }
}

TEST_F(MonsterHp, TableKeepsOnlySoundLargeEnemiesOfTheArea) {
    struct Case {
        const char* name;
        std::int16_t health, maximum;
        std::uint16_t area;
        std::uint32_t live;
        bool shown;
    };
    // Zero or negative health still gives an entry with health 0, because a dead enemy keeps its
    // panel. A maximum that is not positive, or health above it, rules the record out. The enemy
    // must also be in the player's area 7 and have a nonzero live word.
    const Case cases[] = {
        {"sound", 500, 1000, 7, 1, true},
        {"dead", 0, 1000, 7, 1, true},
        {"negative health", -40, 1000, 7, 1, true},
        {"maximum 0", 0, 0, 7, 1, false},
        {"health above maximum", 1001, 1000, 7, 1, false},
        {"maximum negative", 10, -5, 7, 1, false},
        {"other area", 500, 1000, 8, 1, false},
        {"gone", 500, 1000, 7, 0, false},
    };
    for (const Case& c : cases) {
        // The area (+666) and the live word (+0) are written after large(), so the values of the
        // case stand whatever it laid out.
        g.large(0, 0x09600000, c.health, c.maximum).put16(0x09600000 + 666, c.area);
        g.put32(0x09600000, c.live);
        g.refresh();
        const mh::Snapshot s = mh::snapshot();
        ASSERT_EQ(s.count, c.shown ? 1u : 0u) << c.name;
        if (c.shown) {
            EXPECT_EQ(s.enemies[0].health, c.health < 0 ? 0u : std::uint32_t(c.health)) << c.name;
        }
    }
}

TEST_F(MonsterHp, BuildupsOnlyWithAThresholdAndWhileAlive) {
    const std::uint32_t a = 0x09600000;
    g.large(0, a, 300, 1000);
    // Each line sets a value and then its threshold. Their order in memory is not fixed: for
    // poison the value has the lower address, for paralysis the higher. A negative value is shown
    // as 0, while a zero threshold hides the buildup.
    g.put16(a + 904, 40).put16(a + 1104, 100);                              // poison
    g.put16(a + 1112, static_cast<std::uint16_t>(-3)).put16(a + 1110, 50);  // paralysis
    g.put16(a + 1094, 10).put16(a + 1092, 0);                               // sleep: no threshold
    g.put16(a + 1088, 7).put16(a + 1382, 60);                               // stun
    g.refresh();
    mh::Snapshot s = mh::snapshot();
    ASSERT_EQ(s.count, 1u);
    const auto& b = s.enemies[0].buildups;
    EXPECT_TRUE(b[0].present && b[0].value == 40 && b[0].threshold == 100);
    EXPECT_TRUE(b[1].present && b[1].value == 0 && b[1].threshold == 50);
    EXPECT_FALSE(b[2].present);
    EXPECT_TRUE(b[3].present && b[3].value == 7 && b[3].threshold == 60);
    // Offset 740 is the health. The thresholds stay in memory, so it is the zero health alone that
    // hides the buildups.
    g.put16(a + 740, 0);
    g.refresh();
    s = mh::snapshot();
    for (const auto& one : s.enemies[0].buildups) EXPECT_FALSE(one.present);
}

TEST_F(MonsterHp, LowHealthRule) {
    struct Case {
        std::uint32_t health, maximum;
        bool low;
    };
    // The limit is a quarter, edge included: 25 of 100 is low, 26 is not, and 1 of 3 is 33%. Zero
    // health means dead, not low, and a maximum of 0 must give no warning either.
    const Case cases[] = {{25, 100, true}, {26, 100, false}, {0, 100, false},
                          {1, 100, true},  {1, 3, false},    {0, 0, false}};
    for (const Case& c : cases) {
        mh::Tracked t;
        t.health = c.health;
        t.maximum = c.maximum;
        EXPECT_EQ(mh::low_hp(t), c.low) << c.health << "/" << c.maximum;
    }
}

TEST_F(MonsterHp, OutsideAQuestEverythingIsEmptied) {
    g.large(0, 0x09600000).broken(0x09600000, 0);
    g.refresh();
    ASSERT_TRUE(mh::snapshot().valid);
    struct Case {
        const char* name;
        std::uint32_t address, value;
    };
    // Each case breaks one condition of an otherwise valid quest: the quest byte at +46, a state
    // pointer off by 2, a player record too close to its bound, a missing code word, or a list
    // pointer that cannot be used.
    const Case cases[] = {
        {"not in a quest", skrq_test::QuestCamera::state + 46, 1},
        {"game state unaligned", varnel::tq::layout::player_state_pointer,
         skrq_test::QuestCamera::state + 2},
        {"player record past its bound", varnel::tq::layout::player_object_pointer, 0x09FFF004},
        {"another overlay", 0x09AC7AD4, 0},
        {"no enemy list", 0x09C122B0, 0x09FFED90},
    };
    for (const Case& c : cases) {
        // A fresh quest for each case keeps the change of the case before out of it. The hook
        // state is shared between them, so the valid snapshot made from g has to be withdrawn.
        Quest q;
        q.large(0, 0x09600000).put32(c.address, c.value);
        q.refresh();
        const mh::Snapshot s = mh::snapshot();
        EXPECT_FALSE(s.valid) << c.name;
        EXPECT_EQ(s.count, 0u) << c.name;
        for (const mh::Tracked& t : mh::table()) EXPECT_EQ(t.actor, 0u) << c.name;
    }
}

TEST_F(MonsterHp, BreaksOnlyAfterAFirstSighting) {
    const std::uint32_t a = 0x09600000;
    g.large(0, a).broken(a, 0x0001);
    g.refresh();  // first sighting: the part broken before is not announced
    EXPECT_TRUE(mh::take_breaks().empty());
    // Bits 1 and 2 are new against 0x0001, so this refresh makes one event with parts at 2, not
    // two events.
    g.broken(a, 0x0007);  // two more in one frame
    g.refresh();
    // Taking the breaks also empties the queue, so each later check sees only what was added after
    // it.
    auto breaks = mh::take_breaks();
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_EQ(breaks[0].species, 1u);
    EXPECT_EQ(breaks[0].parts, 2u);
    // Another enemy at the same address (a new live word): no event.
    g.put32(a, 2);
    // Bit 3 is new against 0x0007, but with a changed live word the remembered bits belong to
    // another enemy and must not be compared.
    g.broken(a, 0x000F);
    g.refresh();
    EXPECT_TRUE(mh::take_breaks().empty());
    // A break in another area is not announced.
    g.put16(a + 666, 9);
    g.broken(a, 0x001F);
    g.refresh();
    EXPECT_TRUE(mh::take_breaks().empty());
    // Without the part-break store the memory is dropped: the next sighting is a first one.
    g.put16(a + 666, 7);
    // One refresh without this word wipes what was remembered. Had 0x001F survived, 0x003F would
    // have announced one more part.
    g.put32(0x09AD8088, 0);
    g.refresh();
    g.put32(0x09AD8088, 0xA6050774);
    g.broken(a, 0x003F);
    g.refresh();
    EXPECT_TRUE(mh::take_breaks().empty());
}

TEST_F(MonsterHp, AtMost64BreaksWait) {
    const std::uint32_t a = 0x09600000;
    g.large(0, a).broken(a, 0);
    g.refresh();
    // The part's bit falls back and rises again: a new break each time, 65 in all.
    for (int i = 0; i < 65; ++i) {
        // Only a bit going from 0 to 1 counts. The fall back to 0 is remembered as the new state,
        // which lets the same part break again.
        g.broken(a, 1);
        g.refresh();
        g.broken(a, 0);
        g.refresh();
    }
    // The queue holds 64, so one of the 65 breaks is lost. The first take hands over the rest and
    // leaves nothing for the second.
    EXPECT_EQ(mh::take_breaks().size(), 64u);
    EXPECT_TRUE(mh::take_breaks().empty());
}

TEST_F(MonsterHp, CaptureTracksHealthStores) {
    const std::uint32_t a = 0x09600000;
    g.large(0, a, 700, 1000);
    g.capture(a);
    auto t = mh::table();
    EXPECT_EQ(t[0].actor, a);
    EXPECT_EQ(t[0].health, 700u);
    // The overlay clock stamps the record. Its age later decides which record gives way when the
    // table is full.
    EXPECT_EQ(t[0].time, static_cast<std::uint64_t>(fake_now));
    // The same actor updates its record; a small enemy's store clears an existing one.
    g.put16(a + 740, 650);
    // Slot 0 is used again because the actor matches; slot 1 staying empty shows that no second
    // record was made.
    g.capture(a);
    t = mh::table();
    EXPECT_EQ(t[0].health, 650u);
    EXPECT_EQ(t[1].actor, 0u);
    // Offset 488 is the species, and 3 is a small enemy. Its store has to remove the record, or
    // the old health of a large enemy would stay under this address.
    g.put8(a + 488, 3);
    g.capture(a);
    EXPECT_EQ(mh::table()[0].actor, 0u);
    // Refused actors and a missing capture-site word.
    for (std::uint32_t actor : {0x090B3580u, a + 2, 0x09FFFBE0u}) {
        // The table is already empty here, so a record in it could only come from an actor that
        // should have been refused. One of the three is off alignment by 2.
        g.capture(actor);
        EXPECT_EQ(mh::table()[0].actor, 0u) << std::hex << actor;
    }
    // The species goes back to 1, so the cleared capture word alone explains the empty table.
    g.put8(a + 488, 1).put32(0x09AC7AF4, 0);
    g.capture(a);
    EXPECT_EQ(mh::table()[0].actor, 0u);
}

TEST_F(MonsterHp, CaptureReusesStaleRecordsThenTheOldest) {
    for (std::uint32_t i = 0; i < 64; ++i) {
        // One list entry serves all 64 captures, since capture goes by the register. Slot i is
        // stamped i + 1 ms after the start, which makes slot 0 the oldest once the table is full.
        const std::uint32_t actor = 0x09600000 + i * 0x1000;
        g.large(0, actor);
        fake_now += 1 * ms;
        g.capture(actor);
    }
    const std::uint32_t extra = 0x09700000;
    g.large(0, extra);
    fake_now += 1 * ms;
    g.capture(extra);  // all fresh: the oldest record goes
    auto t = mh::table();
    EXPECT_EQ(t[0].actor, extra);
    fake_now += 490 * ms;  // records 1..9 are now 500 ms old or older
    g.large(0, extra + 0x1000);
    g.capture(extra + 0x1000);
    t = mh::table();
    // The clock is now 555 ms past the start. Slot 0 holds the record from 65 ms, while slot 1
    // still has the one from 2 ms, 553 ms old, and so gives way first.
    EXPECT_EQ(t[1].actor, extra + 0x1000);
}

TEST_F(MonsterHp, SwitchingOffDuringTheReadsLeavesItEmpty) {
    g.large(0, 0x09600000);
    {
        // The view runs the callback when the hook reads this address, so the switch goes off in
        // the middle of a refresh. Whatever was read by then has to be thrown away, or an enemy
        // would turn up in a table that was just emptied.
        skrq_test::RacingView racing(g, 0x09600000 + 1054, [] { mh::set_enabled(false); });
        mh::refresh(g.context, racing.view());
        EXPECT_TRUE(racing.fired());
        EXPECT_FALSE(mh::snapshot().valid);
        for (const mh::Tracked& t : mh::table()) EXPECT_EQ(t.actor, 0u);
    }
    // The callback left the hooks off, and capture must begin switched on, or it would stop before
    // the read that sets off its own race.
    mh::set_enabled(true);
    {
        skrq_test::RacingView racing(g, 0x09600000 + 1054, [] { mh::set_enabled(false); });
        g.reg(21, 0x09600000);
        mh::capture(g.context, racing.view());
        EXPECT_TRUE(racing.fired());
        for (const mh::Tracked& t : mh::table()) EXPECT_EQ(t.actor, 0u);
    }
}

TEST_F(MonsterHp, OffTheHooksReadNoGuestMemory) {
    mh::set_enabled(false);
    // The callback does nothing here; the view is used to count loads. Register 21 gets a usable
    // actor, so it is the switch and not a refused address that stops capture.
    skrq_test::RacingView racing(g, 0, [] {});
    g.reg(21, 0x09600000);
    mh::capture(g.context, racing.view());
    mh::refresh(g.context, racing.view());
    EXPECT_EQ(racing.loads(), 0);
}

TEST_F(MonsterHp, GameLoadEmptiesTheTableAndTheDamageEvents) {
    g.large(0, 0x09600000);
    g.capture(0x09600000);
    g.refresh();
    ASSERT_EQ(mh::snapshot().count, 1u);
    namespace de = varnel::tq::damage_events;
    de::set_enabled(true);
    // 0x2E4 is 740, the same health field that the panel reads.
    g.put16(0x09600000 + 0x2E4, 20).put32(0x09A6B154, 0x106005F7).put32(0x09A85BAC, 0xA60202E4);
    g.reg(21, 0x09600000).reg(2, 5);
    de::capture(g.context, g.view());
    // Clearing must raise this number, so it is noted before the load steps run.
    const std::uint64_t generation = de::generation();

    quorvex::Runtime runtime(skrq_test::GuestFixture::kRamSize);
    const auto image = quorvex::Elf32Image::from_file(SAMPLE_ELF);
    // The two steps are picked by name from the list in game_load_steps. If either were renamed or
    // left out, it would not run here and the checks after the loop would fail.
    for (const varnel::tq::GameLoadStep& step : varnel::tq::game_load_steps()) {
        const std::string name = step.name;
        if (name == "damage_events::clear" || name == "monster_hp::clear") {
            ASSERT_NE(step.run, nullptr) << name;
            step.run(runtime, image);
        }
    }
    EXPECT_EQ(mh::snapshot().count, 0u);
    for (const mh::Tracked& t : mh::table()) EXPECT_EQ(t.actor, 0u);
    EXPECT_EQ(de::drain().count, 0u);
    EXPECT_GT(de::generation(), generation);
    EXPECT_TRUE(de::enabled());  // the switch stays
    // The fixture does not handle the damage events switch, so the test turns it off itself.
    de::set_enabled(false);
}

// --- the panel -----------------------------------------------------------------------------

class MonsterPanel : public MonsterHp {
protected:
    // The base comes first, as the panel shows what its hooks collect. The data folder is
    // redirected before activate, so that options are kept in a temporary folder and not in the
    // user's own. TearDown goes the opposite way.
    void SetUp() override {
        MonsterHp::SetUp();
        ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
        varnel::tq::modern_camera::set_clock(fake_clock_u);
        mh::activate({});
    }
    void TearDown() override {
        mh::deactivate();
        varnel::tq::modern_camera::set_clock(nullptr);
        ::unsetenv("SKRQ_DATA_DIR");
        MonsterHp::TearDown();
    }
    // Runs one interface frame, asks visible() inside it and draws only if that says yes. The
    // result tells whether the panel was shown, and the draw list can then be searched with
    // vertices_of.
    bool frame() {
        bool shown = false;
        ui.frame(
            [&] {
                shown = mh::visible();
                if (shown) mh::draw();
            },
            "home");
        return shown;
    }
    // Counts the characters that get drawn: a space yields no vertices, any other character a quad
    // of four. It goes byte by byte, so it holds only for text of one-byte characters.
    std::size_t glyphs(const char* text) {
        std::size_t n = 0;
        for (const char* c = text; *c; ++c) n += *c != ' ';
        return n;
    }
    skrq_test::TempFolder data{"monster-hp"};
    skrq_test::HeadlessUi ui;
};

// The tests find a shape in the draw list by its colour. low_text and notice_accent differ only in
// the last byte, 0xF0 against 0xF5, which is enough to count the warning and the notice apart.
constexpr ImU32 panel_back = 0xDC100C0C, title = 0xFFF5F5F5, poison = 0xFFED82BF;
constexpr ImU32 low_text = 0xFF64CDF0, notice_accent = 0xFF64CDF5, target_fore = 0xFF70E0FF;

TEST_F(MonsterPanel, DeadEnemyShowsDeadAndNoBuildups) {
    g.large(0, 0x09600000, 0, 1000);
    g.refresh();
    ASSERT_TRUE(frame());
    const char* name = mh::display_name(1);
    // The exact count leaves no room for a health figure in the same colour: four vertices for
    // each letter of the name and of DEAD, and no more.
    EXPECT_EQ(skrq_test::vertices_of(title).vertices, 4 * (glyphs(name) + glyphs("DEAD")));
    EXPECT_EQ(skrq_test::vertices_of(poison).vertices, 0u);
    EXPECT_EQ(skrq_test::vertices_of(low_text).vertices, 0u);

    // 250 of 1000 is exactly 25%, the edge of the low-health rule. A poison threshold is enough to
    // bring up its row.
    g.large(0, 0x09600000, 250, 1000);
    g.put16(0x09600000 + 1104, 100);
    g.refresh();
    ASSERT_TRUE(frame());
    // Both: "name   250 / 1000   25%"; poison label and gauge; the warning.
    EXPECT_EQ(skrq_test::vertices_of(title).vertices,
              4 * (glyphs(name) + glyphs("250/1000") + glyphs("25%")));
    // Six letters with 4 vertices each and 4 for the gauge make 28.
    EXPECT_EQ(skrq_test::vertices_of(poison).vertices, 4 * glyphs("Poison") + 4);
    EXPECT_EQ(skrq_test::vertices_of(low_text).vertices, 4 * glyphs("LOW HP (25% or less)"));
}

TEST_F(MonsterPanel, ScaleNeverBelowATenth) {
    // For eight panels the scale would be (40 - 24) / (89 * 8 + 18), about 0.02, so the lower
    // limit of 0.1 applies, and 18 and 310 units become 1.8 and 31 pixels.
    ImGui::GetIO().DisplaySize = ImVec2(1280, 40);
    for (std::uint32_t k = 0; k < 8; ++k) g.large(k, 0x09600000 + k * 0x10000);
    g.refresh();
    ASSERT_TRUE(frame());
    // Anti-aliased fills put their full-colour vertices half a pixel inside the shape.
    const skrq_test::Span back = skrq_test::vertices_of(panel_back);
    EXPECT_NEAR(back.x0, 1.8f + 0.5f, 0.01f);             // 18 h
    EXPECT_NEAR(back.x1 - back.x0, 31.0f - 1.0f, 0.01f);  // 310 h
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
}

TEST_F(MonsterPanel, TwoBreaksInOneFrameGiveOneNotice) {
    const std::uint32_t a = 0x09600000;
    g.large(0, a).broken(a, 0);
    g.refresh();
    ASSERT_TRUE(frame());
    EXPECT_EQ(skrq_test::vertices_of(notice_accent).vertices, 0u);
    // Both bits rise within one refresh, so there is one event with two parts, hence the plural
    // text in the count below.
    g.broken(a, 0x0003);
    g.refresh();
    frame();
    ImGui::GetIO().DeltaTime = 0.3f;  // let the card fade in
    frame();
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    const skrq_test::Span accent = skrq_test::vertices_of(notice_accent);
    // The accent bar (a rectangle) and "Parts destroyed".
    EXPECT_EQ(accent.vertices, 4 + 4 * glyphs("Parts destroyed"));
    // The notice sits above the panel stack.
    const skrq_test::Span back = skrq_test::vertices_of(panel_back);
    // y grows downwards, so the smaller value is higher on the screen.
    EXPECT_LT(accent.y1, back.y0);
}

TEST_F(MonsterPanel, FiveBreaksAtOnceShowThreeCardsAFewTenthsApart) {
    // A first sighting with nothing broken, since breaks are announced only against remembered
    // bits.
    for (std::uint32_t k = 0; k < 5; ++k)
        g.large(k, 0x09600000 + k * 0x10000).broken(0x09600000 + k * 0x10000, 0);
    g.refresh();
    frame();
    for (std::uint32_t k = 0; k < 5; ++k) g.broken(0x09600000 + k * 0x10000, 1);
    g.refresh();
    frame();  // the first card is promoted at once
    const auto cards = [&] {
        // A card has a bar of 4 vertices and 13 letters of 4, so 56 vertices make one card.
        return skrq_test::vertices_of(notice_accent).vertices / (4 + 4 * glyphs("Part destroyed"));
    };
    // A card shows from the frame after it was promoted (at age 0 it is fully transparent);
    // promotions are at least 0.4 s apart.
    ImGui::GetIO().DeltaTime = 0.3f;
    // The frames fall 0.3, 0.6, 0.9, 1.2 and 1.5 s after the first promotion. The second card is
    // promoted at 0.6 and shows at 0.9. At 0.9 only 0.3 s have passed since then, so the third
    // waits until 1.2 and shows at 1.5.
    const std::size_t shown[] = {1, 1, 2, 2, 3};
    for (std::size_t expected : shown) {
        frame();
        EXPECT_EQ(cards(), expected);
    }
    // Another 2.4 s leave the count at three, although five breaks were announced.
    for (int i = 0; i < 8; ++i) frame();
    EXPECT_EQ(cards(), 3u);
    ImGui::GetIO().DeltaTime = 1.0f / 60;
}

TEST_F(MonsterPanel, NoticesStayWithoutPanelsAndGoOutsideAQuest) {
    const std::uint32_t a = 0x09600000;
    g.large(0, a).broken(a, 0);
    g.refresh();
    frame();
    g.broken(a, 0x0001);
    g.refresh();
    frame();
    // The enemy leaves the list: the notice still shows, anchored at the bottom edge.
    g.put32(skrq_test::QuestCamera::enemies + 4640, 0);
    g.refresh();
    ImGui::GetIO().DeltaTime = 0.3f;
    EXPECT_TRUE(frame());
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    EXPECT_EQ(skrq_test::vertices_of(notice_accent).vertices, 4 + 4 * glyphs("Part destroyed"));
    EXPECT_EQ(skrq_test::vertices_of(panel_back).vertices, 0u);
    // Leaving the quest drops it.
    g.put8(skrq_test::QuestCamera::state + 46, 1);
    // An empty enemy list keeps the notices, but a refresh outside a quest throws them away, so
    // nothing is left to show.
    g.refresh();
    EXPECT_FALSE(frame());
}

TEST_F(MonsterPanel, TargetMarkerOnTheHeldTargetsPanel) {
    const std::uint32_t near = 0x09600000, far = 0x09610000;
    g.large(0, near).large(1, far);
    // They stand 200 and 800 from the player, so the first is chosen by distance.
    g.position(near, 300, 10, 200).position(far, 900, 10, 200);
    // Starts from the current controls, so that only targeting changes.
    varnel::tq::modern_camera::Controls c = varnel::tq::modern_camera::controls();
    c.targeting = true;
    varnel::tq::modern_camera::set_controls(c);
    ASSERT_EQ(varnel::tq::modern_camera::select_target(g.view(), g.player, 7, false).actor, near);
    g.refresh();
    ASSERT_TRUE(frame());
    const skrq_test::Span marker = skrq_test::vertices_of(target_fore);
    ASSERT_GT(marker.vertices, 0u);
    // Panels stack upwards by address: the nearer (lower) actor's panel is at the bottom.
    const float H = 720, h = std::min(std::max((H - 24) / (89 * 2 + 18), 0.1f), H / 544);
    // The scale is the smaller of (720 - 24) / 196, about 3.55, and 720 / 544, about 1.32. That
    // puts the top of the bottom panel near 585, its width near 410 and the marker near (413,
    // 624). On the panel above, the marker would be 89 units higher, far outside the tolerance of
    // one pixel.
    const float t = H - 18 * h - 84 * h;
    const float w = std::min(0.4f * 1280, 310 * h);
    EXPECT_NEAR(marker.mid_x(), 18 * h + w - 16 * h, 1.0f);
    EXPECT_NEAR(marker.mid_y(), t + 29.5f * h, 1.0f);
}

TEST_F(MonsterPanel, OptionsParsedOrDefaulted) {
    struct Case {
        const char* key;
        const char* value;
        float size;
        std::uint32_t display;
        bool custom;
        float red;
    };
    // The red channel of the default colour E05252.
    constexpr float e0 = 0xE0 / 255.0f;
    // A size above the range is limited, so 9 becomes 2, but a display outside 0..2 falls back to
    // the default 2. The text must fit as a whole: 1.5.0, a display of 1.0 and a seventh colour
    // digit are refused. -0 counts as 0, and colour digits may be of either case.
    const Case cases[] = {
        {"monster_hp.size", "1.5", 1.5f, 2, false, e0},
        {"monster_hp.size", "9", 2.0f, 2, false, e0},
        {"monster_hp.size", "1.5.0", 1.0f, 2, false, e0},
        {"monster_hp.display", "0", 1.0f, 0, false, e0},
        {"monster_hp.display", "-0", 1.0f, 0, false, e0},
        {"monster_hp.display", "-1", 1.0f, 2, false, e0},
        {"monster_hp.display", "3", 1.0f, 2, false, e0},
        {"monster_hp.display", "1.0", 1.0f, 2, false, e0},
        {"monster_hp.custom_color", "1", 1.0f, 2, true, e0},
        {"monster_hp.custom_color", "true", 1.0f, 2, false, e0},
        {"monster_hp.color", "10aBcD", 1.0f, 2, false, 0x10 / 255.0f},
        {"monster_hp.color", "10ABCDE", 1.0f, 2, false, e0},
        {"monster_hp.color", "10ABCZ", 1.0f, 2, false, e0},
    };
    for (const Case& c : cases) {
        // Each case sets one key, so the file of the case before has to go; the other options then
        // show their defaults.
        std::filesystem::remove(data / "launcher.ini");
        ASSERT_TRUE(launcher_ini::set(c.key, c.value));
        const mh::PanelOptions o = mh::read_panel_options();
        EXPECT_FLOAT_EQ(o.size, c.size) << c.key << "=" << c.value;
        EXPECT_EQ(o.display, c.display) << c.key << "=" << c.value;
        EXPECT_EQ(o.custom_colour, c.custom) << c.key << "=" << c.value;
        EXPECT_FLOAT_EQ(o.colour.r, c.red) << c.key << "=" << c.value;
    }
}

TEST_F(MonsterPanel, OptionsSaveOnceNoWidgetIsActiveAndRetryAfterAFailure) {
    const auto settings = [] { skrq_test::options_window(mh::draw_settings); };
    ui.frame(settings, "home");
    // The press takes effect in the next frame, and saving waits until no widget is active, so the
    // status is read after two frames.
    skrq_test::activate_next_frame("Restore defaults");
    // The data folder is pointed at a plain file. Nothing can be created below a file, so saving
    // fails whatever rights the test runs with.
    const auto blocked = data / "not-a-folder";
    std::ofstream(blocked) << "x";
    ::setenv("SKRQ_DATA_DIR", blocked.c_str(), 1);
    ui.frame(settings, "home");
    ui.frame(settings, "home");
    EXPECT_EQ(mh::panel_status(), "Could not save all options. Changes apply for this session.");
    ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    skrq_test::activate_next_frame("Retry saving");
    // The retry too has to wait until its button is no longer active, so it gets a few frames.
    for (int i = 0; i < 3; ++i) ui.frame(settings, "home");
    EXPECT_EQ(mh::panel_status(), "");
    // The saved forms of the defaults: the size with six decimals, the switch as 0 and the colour
    // as six capital hex digits.
    EXPECT_EQ(launcher_ini::get("monster_hp.size"), "1.000000");
    EXPECT_EQ(launcher_ini::get("monster_hp.display"), "2");
    EXPECT_EQ(launcher_ini::get("monster_hp.custom_color"), "0");
    EXPECT_EQ(launcher_ini::get("monster_hp.color"), "E05252");
}

}  // namespace
