// The notice-card list: promotion pace, lifetime, bad frame times, places and the card motion.

#include "game/notifications.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using varnel::tq::wishlist::motion;
using varnel::tq::wishlist::Notice;
using varnel::tq::wishlist::Notifications;

struct Step {
    const char* what;
    int pushes;  // notices pushed before the advance
    double dt;   // the advance
    std::size_t cards;
    std::size_t queued;
    double oldest_age;  // -1: not checked
    // Sequence number expected on the last card. The list starts at 7, so the first card carries
    // 8; the step that leaves no card has 0 here, which is not compared.
    std::uint64_t newest_sequence;
};

class NotificationSteps : public ::testing::TestWithParam<std::vector<Step>> {};

TEST_P(NotificationSteps, FollowTheQueueAndTheCards) {
    Notifications list;
    list.sequence = 7;  // kept across clear
    // A leftover card gives clear something to drop, while the sequence has to stay at 7.
    list.cards.resize(1);
    list.clear();
    std::uint32_t pushed = 0;
    for (const Step& step : GetParam()) {
        SCOPED_TRACE(step.what);
        // The running number goes on across the steps of one case, so no two of its notices carry
        // the same one.
        for (int i = 0; i < step.pushes; ++i) list.push(Notice{Notice::kGained, ++pushed, 1, {}});
        list.advance(step.dt);
        EXPECT_EQ(list.cards.size(), step.cards);
        EXPECT_EQ(list.queue.size(), step.queued);
        if (step.oldest_age >= 0 && !list.cards.empty()) {
            // Ages are sums of steps such as 0.39 and 0.01, which doubles cannot hold exactly,
            // hence the tolerance.
            EXPECT_NEAR(list.cards.front().age, step.oldest_age, 1e-9);
        }
        if (!list.cards.empty()) {
            EXPECT_EQ(list.cards.back().sequence, step.newest_sequence);
        }
    }
}

const double kNan = std::numeric_limits<double>::quiet_NaN();

// The rows of one vector run on the same list, so each builds on those before it. In the long case
// the time adds up to 0.39, 0.4, 0.8, 1.8, 4.99 and 5.0 s. At 5.0 s the first card retires and
// frees a place, the second, promoted at 0.4 s, becomes the oldest at 4.6 s, and the fourth notice
// enters as number 11.
INSTANTIATE_TEST_SUITE_P(
    Steps, NotificationSteps,
    ::testing::Values(
        std::vector<Step>{{"first push after clear is a card at dt 0", 1, 0, 1, 0, 0, 8}},
        std::vector<Step>{{"five at once: one card", 5, 0, 1, 4, 0, 8},
                          {"0.39 s: still one", 0, 0.39, 1, 4, 0.39, 8},
                          {"0.4 s after the first: the second", 0, 0.01, 2, 3, 0.4, 9},
                          {"0.4 s later: the third", 0, 0.4, 3, 2, 0.8, 10},
                          {"three is the most", 0, 1.0, 3, 2, 1.8, 10},
                          {"the first at 4.99 s", 0, 3.19, 3, 2, 4.99, 10},
                          {"the first retires, the fourth comes", 0, 0.01, 3, 1, 4.6, 11}},
        std::vector<Step>{
            {"one card", 2, 0, 1, 1, 0, 8},
            {"NaN ages nothing and does not promote", 0, kNan, 1, 1, 0, 8},
            {"negative ages nothing", 0, -3, 1, 1, 0, 8},
            {"infinity ages nothing", 0, std::numeric_limits<double>::infinity(), 1, 1, 0, 8},
            {"0.4 s promotes", 0, 0.4, 2, 0, 0.4, 9},
            {"5 s retires both", 0, 5, 0, 0, -1, 0}},
        std::vector<Step>{{"a card", 1, 0, 1, 0, 0, 8},
                          {"aged 0.5 s", 0, 0.5, 1, 0, 0.5, 8},
                          {"NaN promotes a waiting notice once since_promote reached 0.4", 1, kNan,
                           2, 0, 0.5, 9}}));

TEST(Notifications, PlacesStackUpwardsAndGlide) {
    Notifications list;
    list.push({});
    list.push({});
    list.advance(0);
    ASSERT_EQ(list.cards.size(), 1u);
    EXPECT_EQ(list.cards[0].place, 0.0f);

    const double dt = 0.4;
    list.advance(dt);  // the second jumps to the base line, the first glides towards -1
    ASSERT_EQ(list.cards.size(), 2u);
    // The share of the remaining way covered in one step: 1 - e^-5.6, about 0.996 for 0.4 s.
    const float glide = static_cast<float>(1 - std::exp(-14 * dt));
    EXPECT_FLOAT_EQ(list.cards[1].place, 0.0f);
    EXPECT_FLOAT_EQ(list.cards[0].place, glide * -1.0f);
    EXPECT_EQ(list.peak, 2u);

    list.advance(0.1);
    const float glide2 = static_cast<float>(1 - std::exp(-14 * 0.1));
    // The glide goes on from the place already reached: about 0.753 of the 0.0037 still left,
    // which gives about -0.9991.
    EXPECT_FLOAT_EQ(list.cards[0].place, glide * -1.0f + glide2 * (-1.0f - glide * -1.0f));

    list.advance(4.5);  // the first retires at 5 s; peak stays, so the second glides to -1
    ASSERT_EQ(list.cards.size(), 1u);
    EXPECT_EQ(list.peak, 2u);
    EXPECT_LT(list.cards[0].place, -0.99f);

    // The second card, promoted at 0.4 s, is now 5.6 s old and retires too.
    list.advance(1);  // empty screen: peak drops back
    EXPECT_TRUE(list.cards.empty());
    EXPECT_EQ(list.peak, 0u);
}

TEST(Notifications, MotionFadesInRestsAndFadesOut) {
    struct Case {
        double age;
        float opacity, offset;
    };
    // The card is halfway in at 0.15 s and halfway out 0.15 s before its end at 5 s. Ages outside
    // 0 to 5 s, here -1 and 9, give the same motion as the nearer end.
    for (const Case& c :
         {Case{0, 0, 14}, Case{0.15, 0.5f, 7}, Case{2.5, 1, 0}, Case{4.85, 0.5f, -7},
          Case{5, 0, -14}, Case{-1, 0, 14}, Case{9, 0, -14}}) {
        SCOPED_TRACE(c.age);
        const auto m = motion(c.age);
        EXPECT_NEAR(m.opacity, c.opacity, 1e-5);
        EXPECT_NEAR(m.offset, c.offset, 1e-4);
    }
}

}  // namespace
