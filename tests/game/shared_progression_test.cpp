// Shared guild progression and solo guild-hall scaling on guest fixtures.

#include <gtest/gtest.h>

#include <string>

#include "game/guest_layout.h"
#include "game/hooks/shared_progression.h"
#include "tests/support/guest_fixture.h"

namespace varnel::tq {
namespace {

// Lays out guest memory and registers by hand, then calls the hooks on them directly. Quest writes
// what the cases vary: the quest number, a state byte, the flag for other players and an enemy.
// The completion gate answers through v0, while eligible returns a bool and scaled_hp is plain
// arithmetic. Both features have a switch outside the fixture, so a test turns it on before its
// cases and leaves it off at the end.
constexpr unsigned v0 = 2, a0 = 4, a1 = 5, ra = 31;
constexpr std::uint32_t data = 0x09000000;
constexpr std::uint32_t multiplayer = 0x08900000;
constexpr std::uint32_t block = 0x09100000;
constexpr std::uint32_t enemy = 0x09600000;

struct Quest : skrq_test::GuestFixture {
    Quest(std::uint16_t quest, std::uint8_t state, bool others) {
        put32(0x088751B4, 0x1040001B).put32(0x0887CA08, 0x3C0208A6).put32(0x0884FE10, 0x27BDFFF0);
        put32(0x09AC9120, 0x908601E8);
        put32(varnel::tq::layout::player_state_pointer, data)
            .put8(data + 0x2E, state)
            .put16(data + 0x6AF12, quest);
        put32(0x08A632C0, multiplayer).put32(multiplayer + 0xF7A57C, others ? 1 : 0);
        put32(0x09A0B684, block);
        reg(v0, 0).reg(ra, 0x088751B4).reg(a0, enemy).reg(a1, 0);
        put8(enemy + 0x1E8, 1);
    }
    // Writes the entries as consecutive 16-bit values and adds no terminator, so callers pass
    // 0xFFFF themselves.
    Quest& list(std::initializer_list<std::uint16_t> entries) {
        std::uint32_t i = 0;
        for (std::uint16_t e : entries) put16(0x089A8684 + 2 * i++, e);
        return *this;
    }
};

TEST(SoloScaling, ScaledHp) {
    // 65 percent rounded to nearest: 3 gives 1.95, so 2, and 32767 gives 21298.55, so 21299. 32768
    // comes back unscaled.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {1, 1}, {2, 1}, {3, 2}, {100, 65}, {1000, 650}, {32767, 21299}, {0, 0}, {32768, 32768}};
    for (const auto& [in, out] : cases) EXPECT_EQ(solo_guildhall_scaling::scaled_hp(in), out) << in;
}

TEST(SharedProgression, CompletionGate) {
    shared_progression::set_enabled(true);
    {
        Quest q(1200, 3, true);
        q.list({5, 1200, 0xFFFF});
        testing::internal::CaptureStdout();
        shared_progression::completion_gate(q.context, q.view());
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[shared-progression] participant clear credit quest=1200\n");
        EXPECT_EQ(q.reg(v0), 1u);
    }
    {
        Quest q(1200, 3, true);  // already credited by the game
        q.list({1200, 0xFFFF}).reg(v0, 1);
        shared_progression::completion_gate(q.context, q.view());
        EXPECT_EQ(q.reg(v0), 1u);
    }
    {
        Quest q(1200, 3, true);  // the terminator at index 64: no credit
        // Fills indices 0 to 63, with the quest at index 10, so only the terminator's place can
        // decide the result.
        for (std::uint32_t i = 0; i < 64; ++i) q.put16(0x089A8684 + 2 * i, i == 10 ? 1200 : 7);
        q.put16(0x089A8684 + 2 * 64, 0xFFFF);
        shared_progression::completion_gate(q.context, q.view());
        EXPECT_EQ(q.reg(v0), 0u);
        // The refused call left v0 at 0, so the 1 below must come from this second call.
        q.put16(0x089A8684 + 2 * 63, 0xFFFF);  // at index 63: credit
        shared_progression::completion_gate(q.context, q.view());
        EXPECT_EQ(q.reg(v0), 1u);
    }
    {
        Quest q(1200, 3, false);  // played alone
        q.list({1200, 0xFFFF});
        shared_progression::completion_gate(q.context, q.view());
        EXPECT_EQ(q.reg(v0), 0u);
    }
    // The same quest and list earn credit with the switch on.
    shared_progression::set_enabled(false);
    Quest q(1200, 3, true);
    q.list({1200, 0xFFFF});
    shared_progression::completion_gate(q.context, q.view());
    EXPECT_EQ(q.reg(v0), 0u);
}

TEST(SoloScaling, Eligible) {
    solo_guildhall_scaling::set_enabled(true);
    struct Case {
        std::uint16_t quest;
        bool others;
        std::uint8_t species;
        bool eligible;
    };
    // 1000 and 3999 are the ends of the accepted quest range, with 999 and 4000 just outside. The
    // 1500 rows fail on other players and on species alone.
    const Case cases[] = {
        {1000, false, 1, true}, {3999, false, 36, true}, {1500, true, 1, false},
        {999, false, 1, false}, {4000, false, 1, false}, {1500, false, 56, false},
    };
    for (const Case& c : cases) {
        Quest q(c.quest, 2, c.others);
        q.put8(enemy + 0x1E8, c.species);
        EXPECT_EQ(solo_guildhall_scaling::eligible(q.context, q.view()), c.eligible) << c.quest;
    }
    Quest wrong(1500, 2, false);
    // Everything else here is eligible, the constructor's species 1 included, so the refusal hangs
    // on this one word.
    wrong.put32(0x09AC9120, 0);
    EXPECT_FALSE(solo_guildhall_scaling::eligible(wrong.context, wrong.view()));
    solo_guildhall_scaling::set_enabled(false);
    Quest off(1500, 2, false);
    EXPECT_FALSE(solo_guildhall_scaling::eligible(off.context, off.view()));
}

}  // namespace
}  // namespace varnel::tq
