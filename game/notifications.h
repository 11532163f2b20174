#pragma once
// A small animated queue of notice cards: at most three on screen, each living five seconds,
// stacking upwards from a base line. It only queues, times and places cards; each user draws
// them with the opacity and offset of `motion`. Main thread only.

#include <cstdint>
#include <deque>
#include <vector>

#include "game/wishlist_list.h"

namespace varnel::tq::wishlist {

struct Card : Notice {
    double age = 0;   // seconds since the card appeared
    float place = 0;  // 0 the base line, -1 one card above it, ...
    std::uint64_t sequence = 0;
};

struct Motion {
    float opacity = 0;  // 0..1
    float offset = 0;   // interface units, positive downwards
};

class Notifications {
public:
    static constexpr std::size_t kMaxCards = 3;
    static constexpr double kLifetime = 5.0;
    static constexpr double kPromoteGap = 0.4;

    void push(Notice notice);
    void advance(double dt);
    void clear();

    std::deque<Notice> queue;
    std::vector<Card> cards;  // oldest first
    double since_promote = 1.0;
    std::uint32_t peak = 0;
    std::uint64_t sequence = 0;
};

Motion motion(double age);

}  // namespace varnel::tq::wishlist
