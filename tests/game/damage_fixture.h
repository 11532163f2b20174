#pragma once
// A quest with the hit routine loaded, as the damage-event hooks see it: the quest overlay's and
// the hit routine's code words, the camera routine's return, an enemy at 20 health, a hit record
// and an impact position.

#include <cstring>

#include "game/hooks/damage_events.h"
#include "tests/game/run_scope.h"
#include "tests/support/guest_fixture.h"

namespace skrq_test::damage {

namespace de = varnel::tq::damage_events;

inline constexpr unsigned v0 = 2, a0 = 4, a2 = 6, t1 = 9, s1 = 17, s3 = 19, s5 = 21, sp = 29;
inline constexpr std::uint32_t enemy = 0x09400000, hit = 0x09410000, impact = 0x09420000;
inline constexpr std::uint32_t entry_sp = 0x09500000;

inline constexpr skrq_test::GuestFixture::Word quest_words[] = {
    {0x09A6B154, 0x106005F7}, {0x09AC7AD4, 0xA6A202E4}, {0x09A85BAC, 0xA60202E4}};
inline constexpr skrq_test::GuestFixture::Word hit_words[] = {{0x09C43558, 0x27BDFF70},
                                                              {0x09C44D30, 0x00511021}};

struct Guest : skrq_test::RunScope, skrq_test::GuestFixture {
    Guest() {
        put_words(quest_words).put_words(hit_words).put32(0x0886941C, 0x03E00008);
        put16(enemy + 0x2E4, 20);
        putf(impact, 1.5f).putf(impact + 4, -2.0f).putf(impact + 8, 300.0f);
    }
    Guest& putf(std::uint32_t address, float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        put32(address, bits);
        return *this;
    }
    // The game stores `health` as the enemy's new health.
    void store_health(std::int16_t health) {
        reg(s5, enemy).reg(v0, static_cast<std::uint16_t>(health));
        de::capture(context, view());
    }
    // One pass of the hit routine: entry with the stack pointer at `entry`, then the damage.
    void begin(std::uint32_t entry = entry_sp) {
        reg(sp, entry).reg(a0, hit).reg(a2, enemy).reg(t1, impact);
        de::begin_hit(context, view());
    }
    void commit(std::int16_t damage, std::uint32_t entry = entry_sp) {
        reg(sp, entry - 0x90).reg(s3, enemy).reg(s5, hit);
        reg(s1, static_cast<std::uint16_t>(damage));
        de::commit_hit(context, view());
    }
    void camera(const float (&m)[16]) {
        context.write_vfpu_matrix(m, 4, 4);
        de::capture_camera(context, view());
    }
};

}  // namespace skrq_test::damage
