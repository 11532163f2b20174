// Key-quest markers on guest fixtures: the rows the quest list draws, the key-quest table's
// test, the markers' lifetime and the stars drawn over the game picture.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/hooks/hook_conventions.h"
#include "game/hooks/key_quests.h"
#include "game/hooks/overlay_clock.h"
#include "tests/game/overlay_draw_support.h"
#include "tests/support/guest_fixture.h"

namespace varnel::tq {
namespace {

constexpr unsigned a1 = 5, a2 = 6, t1 = 9, s4 = 20, ra = 31;
constexpr std::uint32_t row_site = 0x0889198C;
constexpr std::uint32_t row_return = 0x09A8CE84;
constexpr std::uint32_t record = 0x09200000;
constexpr std::uint32_t text = 0x09210000;
constexpr std::uint32_t pool = 0x089B1EA0;
constexpr std::uint32_t empty_list = pool + 0x40;

std::int64_t clock_now = 1'000'000'000;
std::int64_t test_clock() { return clock_now; }

// The quest list drawing its rows: every list but the first is empty.
struct QuestList : skrq_test::GuestFixture {
    explicit QuestList(std::vector<std::uint16_t> keys = {1001, 2002, 10500}) {
        put32(row_site, 0x27BDFFE0).put32(0x09A8CE7C, 0x0E224663);
        for (std::uint32_t list = 0; list < 18; ++list)
            put32(0x089B2010 + 4 * list, list == 0 ? pool : empty_list);
        keys.push_back(0);
        for (std::uint32_t i = 0; i < keys.size(); ++i) put16(pool + 2 * i, keys[i]);
        put16(empty_list, 0);
        put_text(text, "Hunt");
        reg(ra, row_return).reg(s4, record).reg(t1, text);
    }
    // One row of the list as the game draws it.
    void row(std::uint16_t quest, std::int32_t x, std::int32_t y) {
        put16(record + 24, quest);
        reg(a1, static_cast<std::uint32_t>(x)).reg(a2, static_cast<std::uint32_t>(y));
        key_quests::capture(context, view(), row_site);
    }
};

// The width across the first quad of the outline's colour (its first and fourth vertices).
float first_quad_width(const ImDrawList& list, ImU32 colour) {
    std::vector<ImVec2> quad;
    for (const ImDrawVert& v : list.VtxBuffer)
        if (v.col == colour && quad.size() < 4) quad.push_back(v.pos);
    if (quad.size() < 4) return 0;
    return std::hypot(quad[3].x - quad[0].x, quad[3].y - quad[0].y);
}

class KeyQuests : public ::testing::Test {
protected:
    void SetUp() override {
        set_overlay_clock(test_clock);
        key_quests::set_enabled(true);
    }
    void TearDown() override {
        key_quests::set_enabled(false);
        set_overlay_clock(nullptr);
    }
};

TEST_F(KeyQuests, RowsInsideTheListGetAStarBesideThem) {
    struct Case {
        std::int32_t x, y;
        bool star;
    };
    const Case cases[] = {
        {11, 100, false}, {480, 100, false}, {100, 266, false}, {100, -1, false},
        {12, 100, true},  {479, 100, true},  {100, 265, true},  {100, 0, true},
    };
    QuestList guest;
    for (const Case& c : cases) {
        guest.row(1001, c.x, c.y);
        const key_quests::Snapshot s = key_quests::take_markers();
        ASSERT_EQ(s.count, c.star ? 1u : 0u) << c.x << "," << c.y;
        if (!c.star) continue;
        EXPECT_EQ(s.markers[0].x, static_cast<float>(c.x - 9));
        EXPECT_EQ(s.markers[0].y, static_cast<float>(c.y + 6));
        EXPECT_EQ(s.markers[0].quest, 1001);
    }
    // The low 16 bits are the coordinate: 0x10064 is x 100.
    guest.row(1001, 0x10064, 50);
    EXPECT_EQ(key_quests::take_markers().count, 1u);
}

TEST_F(KeyQuests, OnlyTheQuestListsCallToTheRowRoutineRecords) {
    QuestList guest;
    guest.reg(ra, row_return + 8);
    guest.row(1001, 100, 100);
    EXPECT_EQ(key_quests::take_markers().count, 0u);
    guest.reg(ra, row_return);
    guest.put16(record + 24, 1001).reg(a1, 100).reg(a2, 100);
    key_quests::capture(guest.context, guest.view(), 0x08891A28);  // another routine
    EXPECT_EQ(key_quests::take_markers().count, 0u);
    guest.put32(0x09A8CE7C, 0x0E224664);  // the list calls something else
    guest.row(1001, 100, 100);
    EXPECT_EQ(key_quests::take_markers().count, 0u);
    guest.put32(0x09A8CE7C, 0x0E224663).reg(s4, record + 2);  // a misaligned record
    guest.row(1001, 100, 100);
    EXPECT_EQ(key_quests::take_markers().count, 0u);
    guest.reg(s4, record).put8(text, 0);  // nothing drawn
    guest.row(1001, 100, 100);
    EXPECT_EQ(key_quests::take_markers().count, 0u);
}

TEST_F(KeyQuests, ARowTwiceIsOneStarAndThe25thIsDropped) {
    QuestList guest;
    guest.row(2002, 100, 40);
    guest.row(2002, 100, 40);
    EXPECT_EQ(key_quests::take_markers().count, 1u);
    for (std::int32_t i = 0; i < 25; ++i) guest.row(1001, 100, 10 * i);
    const key_quests::Snapshot s = key_quests::take_markers();
    ASSERT_EQ(s.count, 24u);
    EXPECT_EQ(s.markers[23].y, 236.0f);
    // Taking empties the store.
    EXPECT_EQ(key_quests::take_markers().count, 0u);
}

TEST_F(KeyQuests, TheKeyQuestTableTest) {
    QuestList guest;
    const auto view = guest.view();
    for (std::uint32_t quest : {1001u, 2002u, 10500u}) EXPECT_TRUE(key_quests::is_key(view, quest));
    for (std::uint32_t quest : {1000u, 3999u, 4000u, 9999u, 12000u, 0u})
        EXPECT_FALSE(key_quests::is_key(view, quest)) << quest;
    // 4000 and 9999 are never key, even when a list holds them (such a list fails the test).
    QuestList odd({4000});
    EXPECT_FALSE(key_quests::is_key(odd.view(), 4000));
    // A list without its 0 within 16 entries: no quest is key.
    QuestList long_list(std::vector<std::uint16_t>(16, 1500));
    EXPECT_FALSE(key_quests::is_key(long_list.view(), 1001));
    QuestList fifteen(std::vector<std::uint16_t>(15, 1500));
    EXPECT_TRUE(key_quests::is_key(fifteen.view(), 1500));
    // A pointer outside the pool or odd: not key.
    QuestList outside;
    outside.put32(0x089B2010 + 4 * 17, 0x089B1F74);
    EXPECT_FALSE(key_quests::is_key(outside.view(), 1001));
    QuestList odd_pointer;
    odd_pointer.put32(0x089B2010 + 4 * 5, empty_list + 1);
    EXPECT_FALSE(key_quests::is_key(odd_pointer.view(), 1001));
    // A list whose entries would run past the pool's end.
    QuestList at_end;
    at_end.put32(0x089B2010 + 4 * 3, 0x089B1F72).put16(0x089B1F72, 1200);
    EXPECT_FALSE(key_quests::is_key(at_end.view(), 1001));
    // A quest that is not key records nothing.
    guest.row(3000, 100, 100);
    EXPECT_EQ(key_quests::take_markers().count, 0u);
}

TEST_F(KeyQuests, StarsLastAFifthOfNothingOnceTheListIsNoLongerDrawn) {
    QuestList guest;
    guest.row(1001, 100, 100);
    EXPECT_TRUE(key_quests::visible());
    clock_now += 99'999'999;
    EXPECT_TRUE(key_quests::visible());
    clock_now += 1;
    EXPECT_FALSE(key_quests::visible());
    EXPECT_EQ(key_quests::take_markers().count, 0u);
    guest.row(1001, 100, 100);
    key_quests::set_enabled(false);
    EXPECT_FALSE(key_quests::visible());
    key_quests::set_enabled(true);
    EXPECT_EQ(key_quests::take_markers().count, 0u);
}

TEST_F(KeyQuests, AStarIsAFilledFanAndAClosedOutlineAtTheViewportsScale) {
    QuestList guest;
    {
        skrq_test::OverlayFrame frame({960, 544});  // twice the game's picture
        guest.row(1001, 109, 94);                   // the star's centre at (100, 100)
        key_quests::draw();
        const auto fill = skrq_test::vertices_of(0xFF53D1FF);
        EXPECT_EQ(fill.vertices, 10u * 3);
        EXPECT_NEAR(fill.y0, (100 - 4.5f) * 2, 1e-3);               // the top point
        EXPECT_NEAR(fill.x1, (100 + 4.5f * 0.9510565f) * 2, 1e-3);  // points at 18 degrees
        EXPECT_NEAR(fill.y1, (100 + 4.5f * 0.809017f) * 2, 1e-3);
        const auto outline = skrq_test::vertices_of(0xFF0C2337);
        EXPECT_GT(outline.vertices, 0u);
        // Ten segments as quads across the line: at this scale 0.65 x 2 thick.
        EXPECT_EQ(outline.vertices, 10u * 4);
        EXPECT_NEAR(first_quad_width(frame.list(), 0xFF0C2337), 1.3f, 1e-3);
    }
    // At the game's own size the outline keeps its least thickness, 0.75 (not 0.65).
    {
        skrq_test::OverlayFrame frame({480, 272});
        guest.row(1001, 109, 94);
        key_quests::draw();
        EXPECT_NEAR(first_quad_width(frame.list(), 0xFF0C2337), 0.75f, 1e-3);
    }
    // Taken by the draw: the next one draws nothing.
    skrq_test::OverlayFrame next;
    key_quests::draw();
    EXPECT_EQ(next.list().VtxBuffer.Size, 0);
}

TEST(KeyQuestsProvider, RegistersOnceAndSaysWhenItComesOn) {
    std::vector<OverlayProvider> registered;
    set_provider_registrar([&](OverlayProvider p) {
        registered.push_back(std::move(p));
        return true;
    });
    EXPECT_TRUE(key_quests::register_renderer());
    EXPECT_TRUE(key_quests::register_renderer());
    set_provider_registrar(nullptr);
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].id, "key-quests");
    EXPECT_EQ(registered[0].hooks, std::vector<std::string>{"key_quests"});
    ::testing::internal::CaptureStdout();
    registered[0].activate({});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[key-quests] enabled\n");
    registered[0].deactivate();
}

}  // namespace
}  // namespace varnel::tq
