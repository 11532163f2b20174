/*
 * Queues notices and shows them as timed, gliding cards. Each advance ages the cards, drops
 * expired ones, promotes at most one queued notice and then moves places towards their targets, so
 * a new card still has age 0 and starts on its target. The targets depend on peak, the largest
 * card count since the list was last empty. The motion function uses none of this state and turns
 * an age into opacity and offset.
 */
#include "game/notifications.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace varnel::tq::wishlist {

namespace {

double smoothstep(double u) {
    u = std::clamp(u, 0.0, 1.0);
    return u * u * (3 - 2 * u);
}

}  // namespace

void Notifications::push(Notice notice) { queue.push_back(std::move(notice)); }

void Notifications::advance(double dt) {
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    since_promote += dt;
    for (Card& card : cards) card.age += dt;
    std::erase_if(cards, [](const Card& card) { return card.age >= kLifetime; });
    if (cards.empty()) peak = 0;
    if (!queue.empty() && cards.size() < kMaxCards && since_promote >= kPromoteGap) {
        Card card;
        static_cast<Notice&>(card) = std::move(queue.front());
        queue.pop_front();
        card.sequence = ++sequence;
        cards.push_back(std::move(card));
        since_promote = 0;
        peak = std::max(peak, static_cast<std::uint32_t>(cards.size()));
    }
    const float glide = static_cast<float>(1 - std::exp(-14 * dt));
    for (std::size_t i = 0; i < cards.size(); ++i) {
        Card& card = cards[i];
        // With peak 3, three cards aim for -2, -1 and 0; when the oldest expires, the other two
        // move up to -2 and -1.
        const float target = static_cast<float>(i) - static_cast<float>(peak) + 1;
        if (card.age == 0)
            card.place = target;
        else
            card.place += glide * (target - card.place);
    }
}

void Notifications::clear() {
    queue.clear();
    cards.clear();
    since_promote = 1.0;
    peak = 0;
}

Motion motion(double age) {
    const double in = smoothstep(age / 0.3);
    const double out = smoothstep((age - 4.7) / 0.3);
    return {static_cast<float>((1 - out) * in), static_cast<float>(14 * (1 - in) - 14 * out)};
}

}  // namespace varnel::tq::wishlist
