// Damage events on guest fixtures: enemies and hit records in a real guest memory, the hit
// routine's stack under the game_sub words, the view matrix in VFPU matrix register 4.
#include "game/hooks/damage_events.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/guest_layout.h"
#include "game/hooks/overlay_clock.h"
#include "tests/game/damage_fixture.h"
#include "tests/game/racing_view.h"
#include "tests/support/guest_fixture.h"

namespace {

namespace de = varnel::tq::damage_events;
using namespace skrq_test::damage;
using skrq_test::GuestFixture;

// Time the tests hand to the hooks, changed only by the tests themselves, so event and camera
// timestamps can be compared exactly. It is a global because `set_overlay_clock` is given a plain
// function, which cannot capture fixture state.
std::int64_t fake_now = 0;
std::int64_t fake_clock() { return fake_now; }

class DamageEvents : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = 1'000'000'000;
        varnel::tq::set_overlay_clock(fake_clock);
        de::set_enabled(true);
        // CameraFollowsEitherSwitch turns the camera switch on and TearDown leaves it alone, so
        // each test must start by switching it off.
        de::set_camera_enabled(false);
    }
    void TearDown() override {
        de::set_enabled(false);
        varnel::tq::set_overlay_clock(nullptr);
    }
    Guest g;
};

// The hook sees the old health in guest memory and the new one in v0, and the damage is the old
// value minus the new one floored at zero: 20 to -5 gives 20, not 25.
TEST_F(DamageEvents, HealthStoresRecordOnlyDamage) {
    struct Case {
        std::int16_t before, stored;
        int events, damage;
    };
    const Case cases[] = {
        {20, -5, 1, 20},                  // overkill counts only the health there was
        {20, 15, 1, 5},  {20, 20, 0, 0},  // no change
        {20, 25, 0, 0},                   // a raise
        {0, -3, 0, 0},                    // already down
    };
    for (const Case& c : cases) {
        // `store_health` passes the new value in a register and does not write it to memory, so
        // every case has to set its own starting health.
        g.put16(enemy + 0x2E4, static_cast<std::uint16_t>(c.before));
        g.store_health(c.stored);
        // Draining empties the ring, so each case counts just its own event.
        const de::Batch b = de::drain();
        ASSERT_EQ(b.count, static_cast<std::uint64_t>(c.events)) << c.before << " " << c.stored;
        if (c.events == 0) continue;
        EXPECT_EQ(b.events[0].damage, c.damage);
        EXPECT_EQ(b.events[0].health_before, c.before);
        // The stored value is reported unclamped: in the overkill case it stays -5 although the
        // damage stops at 20.
        EXPECT_EQ(b.events[0].health_after, c.stored);
        EXPECT_EQ(b.events[0].actor, enemy);
        EXPECT_EQ(b.events[0].time, fake_now);
        EXPECT_FALSE(b.events[0].world);
    }
}

TEST_F(DamageEvents, CaptureChecksOverlayAndTarget) {
    for (int word = 0; word < 3; ++word) {
        g.put_words(quest_words, word);
        g.store_health(5);
        EXPECT_EQ(de::drain().count, 0u) << word;
    }
    // Puts the full set of quest words back, so that the refusals below are due to the target
    // address alone.
    g.put_words(quest_words);
    // `enemy + 2` would lie in valid memory but is not a multiple of four.
    for (std::uint32_t target : {0x090B3580u, 0x09FFF004u, enemy + 2}) {
        g.reg(s5, target).reg(v0, 5);
        // Called directly because `store_health` would set s5 back to the enemy.
        de::capture(g.context, g.view());
        EXPECT_EQ(de::drain().count, 0u) << std::hex << target;
    }
}

TEST_F(DamageEvents, RingKeepsTheLast64InOrder) {
    for (int i = 0; i < 65; ++i) {
        // Starting from 1000 again makes store i do exactly i + 1 damage, so the amount identifies
        // the event.
        g.put16(enemy + 0x2E4, 1000);
        fake_now += 10;
        g.store_health(static_cast<std::int16_t>(1000 - (i + 1)));
    }
    const de::Batch b = de::drain();
    ASSERT_EQ(b.count, 64u);
    // Damages 1 to 65 were stored and the first was overwritten, so index 0 holds 2 and index 63
    // holds 65.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(b.events[i].damage, i + 2) << i;
    // Compared with the first event rather than with a fixed number, since the sequence may have
    // advanced before this test.
    EXPECT_EQ(b.events[63].sequence, b.events[0].sequence + 63);
    EXPECT_EQ(de::drain().count, 0u);
}

// `begin` runs with the stack pointer at entry, `commit` with it 0x90 lower, so the commit has to
// add 0x90 to find the slot of its own begin.
TEST_F(DamageEvents, HitsPairThroughTheEntryStack) {
    g.put8(hit + 0x2B, 0x80);
    g.begin();
    g.commit(37);
    de::Batch b = de::drain();
    ASSERT_EQ(b.count, 1u);
    // The enemy has 20 health, yet the hit reports all 37: this path does not cap damage at the
    // remaining health as the health store does.
    EXPECT_EQ(b.events[0].damage, 37);
    EXPECT_EQ(b.events[0].affinity, de::Affinity::critical);
    EXPECT_TRUE(b.events[0].world);
    EXPECT_EQ(b.events[0].impact[0], 1.5f);
    EXPECT_EQ(b.events[0].impact[1], -2.0f);
    EXPECT_EQ(b.events[0].impact[2], 300.0f);
    // A commit consumes its slot: a second one finds nothing.
    g.commit(37);
    EXPECT_EQ(de::drain().count, 0u);

    // Two nested hits commit by their own entry stack pointers.
    g.put8(hit + 0x2B, 0x00);
    g.begin(entry_sp);
    // The inner hit enters 0x200 lower on the stack, which gives it a slot of its own instead of
    // replacing the outer one.
    g.begin(entry_sp - 0x200);
    g.commit(3, entry_sp - 0x200);
    g.commit(4, entry_sp);
    b = de::drain();
    ASSERT_EQ(b.count, 2u);
    // Events come out in commit order, so the inner hit is first although it began last.
    EXPECT_EQ(b.events[0].damage, 3);
    EXPECT_EQ(b.events[1].damage, 4);
}

TEST_F(DamageEvents, CommitDiscardsOnADifferentTargetOrRecord) {
    struct Case {
        const char* name;
        unsigned reg;
        std::uint32_t value;
    };
    const Case cases[] = {{"s3", s3, enemy + 0x1000}, {"s5", s5, hit + 0x100}};
    for (const Case& c : cases) {
        g.begin();
        // Everything matches the begin here, including the stack pointer; the next line then
        // changes one register, so the slot is found but belongs to another target or record.
        g.reg(sp, entry_sp - 0x90).reg(s3, enemy).reg(s5, hit).reg(s1, 9);
        g.reg(c.reg, c.value);
        de::commit_hit(g.context, g.view());
        EXPECT_EQ(de::drain().count, 0u) << c.name;
        // This commit matches in full and would record 9 if the mismatch had left the slot in
        // place.
        g.commit(9);  // the slot is gone
        EXPECT_EQ(de::drain().count, 0u) << c.name;
    }
}

TEST_F(DamageEvents, HitChecksRefuseTheBegin) {
    struct Case {
        const char* name;
        unsigned reg;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"odd sp", sp, entry_sp + 2},
        {"low sp", sp, 0x0880008C},
        {"player", a2, varnel::tq::layout::player_actor},
        {"target past bound", a2, 0x09FFFB04},
        {"record past bound", a0, 0x09FFFF84},
        {"impact unaligned", t1, impact + 1},
    };
    for (const Case& c : cases) {
        // The case's register is written last, so it overrides one of the good values before it.
        g.reg(sp, entry_sp).reg(a0, hit).reg(a2, enemy).reg(t1, impact).reg(c.reg, c.value);
        de::begin_hit(g.context, g.view());
        // The commit repeats whatever the begin was given, including the bad stack pointer, target
        // or record. Otherwise it would fail on a mismatch and hide a begin that was wrongly
        // accepted.
        const std::uint32_t entry = c.reg == sp ? c.value : entry_sp;
        g.reg(sp, entry - 0x90).reg(s3, g.reg(a2)).reg(s5, g.reg(a0)).reg(s1, 9);
        de::commit_hit(g.context, g.view());
        EXPECT_EQ(de::drain().count, 0u) << c.name;
    }
    // A non-finite or huge impact coordinate.
    for (float bad : {std::numeric_limits<float>::infinity(), std::nanf(""), 2e7f}) {
        g.putf(impact + 4, bad);
        g.begin();
        g.commit(9);
        EXPECT_EQ(de::drain().count, 0u) << bad;
    }
}

TEST_F(DamageEvents, CommitNeedsDamageAndALiveTarget) {
    g.begin();
    g.commit(0);
    EXPECT_EQ(de::drain().count, 0u);
    // Zero health means the target is already down, so even a hit with damage must not be
    // recorded.
    g.put16(enemy + 0x2E4, 0);
    g.begin();
    g.commit(5);
    EXPECT_EQ(de::drain().count, 0u);
}

TEST_F(DamageEvents, AHitBegunBeforeAClearRecordsNothing) {
    g.begin();
    // The begin's slot must go along with the recorded events, or a hit from before the clear
    // would surface after it.
    de::clear();
    g.commit(12);
    EXPECT_EQ(de::drain().count, 0u);
    // After the clear a fresh hit records again.
    g.begin();
    g.commit(12);
    EXPECT_EQ(de::drain().count, 1u);
}

TEST_F(DamageEvents, AffinityFromFlags) {
    struct Case {
        std::uint8_t flags;
        de::Affinity affinity;
    };
    // Bit 0x40 wins over 0x80, so 0xC0 is negative, and the low six bits have no effect: 0x3F is
    // normal.
    const Case cases[] = {{0x00, de::Affinity::normal},
                          {0x80, de::Affinity::critical},
                          {0x40, de::Affinity::negative},
                          {0xC0, de::Affinity::negative},
                          {0x3F, de::Affinity::normal}};
    // The unary plus promotes the byte to int, so a failure prints a number and not a character.
    for (const Case& c : cases) EXPECT_EQ(de::affinity_from_flags(c.flags), c.affinity) << +c.flags;
}

constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(DamageEvents, CameraRowsMustBeUnitLength) {
    float m[16];
    std::memcpy(m, identity, sizeof m);
    m[0] = 1.06f;  // first row of length 1.06
    g.camera(m);
    EXPECT_FALSE(de::camera().valid);

    std::memcpy(m, identity, sizeof m);
    m[3] = 5, m[7] = -6, m[11] = 7, m[15] = 3;  // translation and a stray corner
    g.camera(m);
    const de::Camera c = de::camera();
    ASSERT_TRUE(c.valid);
    EXPECT_EQ(c.time, fake_now);
    // The input differs from the identity at indices 3, 7, 11 and 15, yet the result equals it:
    // those four are replaced by 0, 0, 0 and 1.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c.view[i], identity[i]) << i;

    std::memcpy(m, identity, sizeof m);
    m[5] = std::numeric_limits<float>::infinity();
    // Drops the camera accepted above, so that a valid one could come only from the capture that
    // follows.
    de::clear();
    g.camera(m);
    EXPECT_FALSE(de::camera().valid);
}

TEST_F(DamageEvents, CameraFollowsEitherSwitch) {
    de::set_enabled(false);
    g.camera(identity);
    EXPECT_FALSE(de::camera().valid);
    // With damage events still off, the camera switch alone is enough for a capture.
    de::set_camera_enabled(true);
    g.camera(identity);
    EXPECT_TRUE(de::camera().valid);
    // Another routine at the camera site: nothing is read.
    g.put32(0x0886941C, 0);
    de::clear();
    g.camera(identity);
    EXPECT_FALSE(de::camera().valid);
}

// Each block switches the events off in the middle of a hook, at one chosen guest read. The hook
// has then already passed its first check, so it must look again before it publishes anything.
TEST_F(DamageEvents, SwitchingOffDuringTheReadsLeavesNothing) {
    // The health read of `capture`.
    {
        skrq_test::RacingView racing(g, enemy + 0x2E4, [] { de::set_enabled(false); });
        g.reg(s5, enemy).reg(v0, 5);
        de::capture(g.context, racing.view());
        // Fails if the hook stops reading this address, in which case the block would prove
        // nothing.
        EXPECT_TRUE(racing.fired());
        // The next block needs the events on again for its `begin`.
        de::set_enabled(true);
        EXPECT_EQ(de::drain().count, 0u);
    }
    // The flags read of `commit_hit`.
    {
        g.begin();
        // Created after `begin`, which uses the ordinary view, so that the switch happens during
        // the commit.
        skrq_test::RacingView racing(g, hit + 0x2B, [] { de::set_enabled(false); });
        g.reg(sp, entry_sp - 0x90).reg(s3, enemy).reg(s5, hit).reg(s1, 5);
        de::commit_hit(g.context, racing.view());
        EXPECT_TRUE(racing.fired());
        de::set_enabled(true);
        EXPECT_EQ(de::drain().count, 0u);
    }
    // The code-word read of the camera.
    {
        skrq_test::RacingView racing(g, 0x0886941C, [] { de::set_enabled(false); });
        // Written by hand because `Guest::camera` would run the hook with the ordinary view.
        g.context.write_vfpu_matrix(identity, 4, 4);
        de::capture_camera(g.context, racing.view());
        EXPECT_TRUE(racing.fired());
        EXPECT_FALSE(de::camera().valid);
    }
}

TEST_F(DamageEvents, OffTheHooksReadNoGuestMemory) {
    de::set_enabled(false);
    // The callback does nothing; the view serves here to count loads.
    skrq_test::RacingView racing(g, 0, [] {});
    // Usable addresses, so a hook that ignored the switch would go on to read memory and be
    // counted.
    g.reg(s5, enemy).reg(v0, 5).reg(sp, entry_sp).reg(a0, hit).reg(a2, enemy).reg(t1, impact);
    const quorvex::AotFastView view = racing.view();
    de::capture(g.context, view);
    de::begin_hit(g.context, view);
    de::commit_hit(g.context, view);
    de::capture_camera(g.context, view);
    EXPECT_EQ(racing.loads(), 0);
}

}  // namespace
