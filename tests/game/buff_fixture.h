#pragma once
// A quest in progress for the buff badges: the quest overlay's code words, game mode 2 and a
// healthy player whose effect timers the tests set.

#include <cstdint>

#include "game/guest_layout.h"
#include "game/hooks/buff_icons.h"
#include "tests/game/run_scope.h"
#include "tests/support/guest_fixture.h"

namespace skrq_test::buff {

namespace bi = varnel::tq::buff_icons;

inline constexpr skrq_test::GuestFixture::Word quest_words[] = {{0x09A6B154, 0x106005F7},
                                                                {0x09A693E0, 0xA60203D6},
                                                                {0x09A69404, 0xA60203DA},
                                                                {0x09A69EC0, 0xA4620000}};

// A quest in progress: game mode 2, a healthy player with no effects running.
struct Player : skrq_test::RunScope, skrq_test::GuestFixture {
    static constexpr std::uint32_t state = 0x09000000, player = 0x09300000, quest = 0x09100000;
    Player() {
        put_words(quest_words);
        put32(varnel::tq::layout::player_state_pointer, state).put8(state + 46, 2);
        put32(varnel::tq::layout::player_object_pointer, player)
            .put16(player + 740, 100)
            .put16(player + 1054, 150);
        put32(varnel::tq::layout::quest_pointer, quest).put8(quest, 1).put8(quest + 1, 0);
    }
    Player& timer(std::uint32_t offset, std::int16_t frames) {
        put16(player + offset, static_cast<std::uint16_t>(frames));
        return *this;
    }
    Player& item(std::uint32_t k, std::int16_t frames, std::uint8_t flag = 1) {
        put8(player + 1527 + k, flag);
        return timer(1696 + 2 * k, frames);
    }
    bi::Snapshot refresh() {
        bi::refresh(view());
        return bi::snapshot();
    }
};

}  // namespace skrq_test::buff
