/*
 * Builds in guest memory the linked records and code words that the camera hooks read, so that a
 * test can run a hook on `context` and `view()`. The constructor ties the records together by
 * pointers: fixed addresses lead to the state, the camera and the enemy list, and the camera leads
 * to its preset table and the player. A test then changes single values through setters, which
 * return the fixture so that calls can be chained.
 */
#pragma once
// A quest in progress as the modern camera's hooks see it: the game's camera code, a game-state
// record in quest mode, the quest camera with its five framing presets and the player.

#include <cstring>

#include "game/guest_layout.h"
#include "tests/game/run_scope.h"
#include "tests/support/guest_fixture.h"

namespace skrq_test {

struct QuestCamera : RunScope, GuestFixture {
    static constexpr std::uint32_t state = 0x09000000;
    static constexpr std::uint32_t camera = 0x09100000;
    static constexpr std::uint32_t table = 0x09200000;
    static constexpr std::uint32_t player = 0x09300000;
    static constexpr std::uint32_t enemies = 0x09400000;
    static constexpr std::uint32_t stack = 0x09500000;
    static constexpr unsigned s3 = 19, s4 = 20, sp = 29;

    QuestCamera() {
        put32(0x08887614, 0x86820080).put32(0x08887834, 0xC6600200).put32(0x09A6F490, 0x27BDFFF0);
        put32(varnel::tq::layout::player_state_pointer, state).put8(state + 46, 2);
        put32(0x089CBD04, camera);
        put8(camera + 20, 1).put8(camera + 321, 1).put32(camera + 444, table);
        // The active preset is the one at table + 32; the yaw starts at 0x4000, a quarter of its
        // 16-bit range.
        put32(camera + 448, table + 32).put16(camera + 464, 0x4000).put16(camera + 466, 0x4000);
        put32(camera + 2692, player);
        // The presets lie at 32, 64, 96, 128 and 160; the first 32 bytes of the table stay
        // unwritten.
        for (std::uint32_t k = 0; k < 5; ++k) preset(k == 0 ? 160 : 32 * k, 150, 300, 50);
        position(player, 100, 10, 200).put16(player + 666, 7);
        put32(0x09C122B0, enemies);
        reg(s4, camera + 336).reg(s3, player).reg(sp, stack);
        putf(stack + 340, 40).putf(stack + 344, 250);
    }

    QuestCamera& putf(std::uint32_t address, float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        // put32 returns the base class; the cast back is valid because this object is a
        // QuestCamera, and it keeps putf in the chain.
        return static_cast<QuestCamera&>(put32(address, bits));
    }
    float getf(std::uint32_t address) const {
        const std::uint32_t bits = get32(address);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    QuestCamera& preset(std::uint32_t offset, float height, float distance, float focus) {
        return putf(table + offset + 4, height)
            .putf(table + offset + 8, distance)
            .putf(table + offset + 16, focus);
    }
    QuestCamera& position(std::uint32_t object, float x, float y, float z) {
        return putf(object + 512, x).putf(object + 516, y).putf(object + 520, z);
    }
    // A large enemy in slot k of the enemy list, in the player's area.
    QuestCamera& enemy(std::uint32_t k, std::uint32_t actor, float x, float z,
                       std::uint8_t species = 1, std::int16_t health = 500,
                       std::int16_t maximum = 1000) {
        // List slots are 4 bytes wide, so slot 2 is at enemies + 4648.
        put32(enemies + 4640 + 4 * k, actor).put32(actor, 1).put8(actor + 488, species);
        position(actor, x, 10, z).put16(actor + 666, 7);
        put16(actor + 740, static_cast<std::uint16_t>(health));
        put16(actor + 1054, static_cast<std::uint16_t>(maximum));
        return *this;
    }
    std::uint16_t yaw() const { return get16(camera + 464); }
};

}  // namespace skrq_test
