// Presentation rules without a device: picture and overlay placement, the rate asked of the
// governor, when in-between presents are wanted, the frame-rate cycle and the camera reading.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu/vulkan/present_rates.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {
namespace {

using settings::FrameRate;

// The fifth value of the expected rectangle is true in the rows where the picture leaves part of
// the window uncovered, so that the rest has to be cleared.
TEST(PictureRect, LetterboxesKeepsTheShapeOrFillsTheContent) {
    struct Case {
        Extent window, offset, content;
        bool keep;
        BlitRect expected;
    };
    // With the shape kept, the tighter side sets the scale and the slack is halved: 1280 wide
    // leaves (1280 - 960) / 2 = 160 at the left. An 800 wide content gives 800 * 544 / 960 =
    // 453.3, so 453 rows, and (544 - 453) / 2 = 45.5 becomes 45. The 1x1 row checks that the
    // height does not drop to 0.
    const Case cases[] = {
        {{960, 544}, {0, 0}, {960, 544}, true, {0, 0, 960, 544, false}},
        {{1280, 544}, {0, 0}, {1280, 544}, true, {160, 0, 960, 544, true}},
        {{1280, 544}, {0, 0}, {1280, 544}, false, {0, 0, 1280, 544, false}},
        {{960, 720}, {0, 0}, {960, 720}, true, {0, 88, 960, 544, true}},
        // A partial content rectangle is cleared around and filled in stretch mode.
        {{1000, 544}, {100, 0}, {800, 544}, false, {100, 0, 800, 544, true}},
        {{1000, 544}, {100, 0}, {800, 544}, true, {100, 45, 800, 453, true}},
        {{1, 1}, {0, 0}, {1, 1}, true, {0, 0, 1, 1, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(game_picture_rect(c.window, c.offset, c.content, c.keep), c.expected)
            << c.content.width << "x" << c.content.height << " keep " << c.keep;
}

TEST(OverlayRect, ScalesWithTheContentHeightAndNeedsRoom) {
    struct Case {
        Extent offset, content;
        std::optional<BlitRect> expected;
    };
    // At 544 rows the box is 196x72 with a margin of 4, and at 720 rows all four numbers double.
    // The room needed is margin plus box, so 200x76 just fits, while 199 columns or 75 rows give
    // no overlay. At the doubled size the limit is 8 + 392 = 400 columns, which 399 misses.
    const Case cases[] = {
        {{0, 0}, {960, 544}, BlitRect{4, 4, 196, 72}},
        {{0, 0}, {1280, 720}, BlitRect{8, 8, 392, 144}},
        {{10, 20}, {200, 76}, BlitRect{14, 24, 196, 72}},
        {{0, 0}, {199, 544}, std::nullopt},
        {{0, 0}, {960, 75}, std::nullopt},
        {{0, 0}, {399, 720}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(overlay_rect(c.offset, c.content), c.expected)
            << c.content.width << "x" << c.content.height;
}

TEST(PresentRates, TheRateAskedOfTheGovernor) {
    struct Case {
        present_rates::RateInputs in;
        double expected;
    };
    // A fifo display caps the choice at its refresh, and the game rate is then the floor: 60 on a
    // 20 Hz display falls to 20 and is raised to 30. The order matters, since capping last would
    // leave 20. A refresh of 0 does not cap, and the display choice then gives 60.
    const Case cases[] = {
        {{FrameRate::fps90, 60, true, 30}, 60},
        {{FrameRate::fps120, 60, true, 30}, 60},
        {{FrameRate::fps120, 60, false, 30}, 120},
        {{FrameRate::fps45, 60, true, 30}, 45},
        {{FrameRate::fps60, 0, true, 30}, 60},
        {{FrameRate::display, 0, true, 30}, 60},
        {{FrameRate::display, 144, true, 30}, 144},
        {{FrameRate::fps30, 144, false, 30}, 30},
        {{FrameRate::fps45, 144, false, 60}, 60},
        // A display slower than the game never lowers it below the game rate.
        {{FrameRate::fps60, 20, true, 30}, 30},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(present_rates::wanted_rate(c.in), c.expected)
            << int(c.in.choice) << " at " << c.in.display_refresh << " Hz fifo " << c.in.fifo;
}

TEST(PresentRates, InBetweenPresentsAreWantedOnlyAboveTheGameRate) {
    struct Case {
        present_rates::InterpolationInputs in;
        bool expected;
    };
    // Each of the three flags is enough to turn the presents off, and so is the 30 choice even
    // with 60 in the rate field. A rate of 30.5 against 30 is too close to count as above it.
    const Case cases[] = {
        {{FrameRate::fps60, false, false, false, 60, 30}, true},
        {{FrameRate::fps30, false, false, false, 60, 30}, false},
        {{FrameRate::fps60, true, false, false, 60, 30}, false},
        {{FrameRate::fps60, false, true, false, 60, 30}, false},
        {{FrameRate::fps60, false, false, true, 60, 30}, false},
        {{FrameRate::fps60, false, false, false, 30.5, 30}, false},
        {{FrameRate::fps45, false, false, false, 45, 30}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(present_rates::interpolation_wanted(c.in), c.expected);
}

TEST(FrameRateCycle, ReadsItsListAndPeriod) {
    struct Case {
        const char* list;
        std::optional<std::string> seconds;
        std::vector<std::string> words;
        std::int64_t period_s;
    };
    // Blanks around a word, unknown words and the empty piece after a trailing comma are dropped
    // without losing the entries behind them. A missing or unreadable period becomes 10 s, while 0
    // and negative ones are raised to 1 s.
    const Case cases[] = {
        {"60,90", std::string("1"), {"60", "90"}, 1},
        {"30, 45,fast,120,display,", std::nullopt, {"30", "45", "120", "display"}, 10},
        {"60", std::string("0"), {"60"}, 1},
        {"60", std::string("-4"), {"60"}, 1},
        {"60", std::string("5"), {"60"}, 5},
        {"60", std::string("soon"), {"60"}, 10},
        {"", std::string("3"), {}, 3},
    };
    for (const Case& c : cases) {
        present_rates::FrameRateCycle cycle(c.list, c.seconds);
        std::vector<std::string> words;
        for (const auto& e : cycle.entries()) words.push_back(e.word);
        EXPECT_EQ(words, c.words) << c.list;
        EXPECT_EQ(cycle.period_ns(), c.period_s * 1'000'000'000) << c.list;
    }
}

TEST(FrameRateCycle, TakesTheEntriesInTurnFromTheFirstFrame) {
    present_rates::FrameRateCycle cycle("60,display", std::string("2"));
    // Starting at 7 s, which is no multiple of the 2 s period, shows that the turns count from the
    // first call and not from time zero.
    const std::int64_t s = 1'000'000'000, start = 7 * s;
    struct Step {
        std::int64_t at;
        const char* word;  // nullptr: nothing due
    };
    // The steps share one cycle and must run in this order. The repeated last time shows that an
    // entry is handed out once per turn, not for as long as the turn lasts.
    const Step steps[] = {{start, "60"},
                          {start + s, nullptr},
                          {start + 2 * s, "display"},
                          {start + 3 * s, nullptr},
                          {start + 4 * s, "60"},
                          {start + 4 * s, nullptr}};
    for (const Step& step : steps) {
        const auto* entry = cycle.step(step.at);
        if (!step.word) {
            EXPECT_EQ(entry, nullptr) << step.at;
        } else {
            // Stops the test here, because the next check reads through the pointer.
            ASSERT_NE(entry, nullptr) << step.at;
            EXPECT_EQ(entry->word, step.word);
        }
    }
    EXPECT_EQ(present_rates::FrameRateCycle("", std::nullopt).step(start), nullptr);
}

TEST(CameraReading, YawPitchAndTheEyeOfAViewMatrix) {
    struct Case {
        float yaw, pitch, previous_yaw, turn;
        float eye[3];
    };
    // The turn takes the short way round: -170 - 170 = -340 becomes 20, and 90 + 100 = 190 becomes
    // -170.
    const Case cases[] = {
        {30, 10, 0, 30, {10, 2, -5}},
        {-170, -45, 170, 20, {0, 0, 0}},
        {90, 0, -100, -170, {-3, 7, 1}},
    };
    constexpr float rad = 3.14159265358979f / 180.0f;
    for (const Case& c : cases) {
        const float sy = std::sin(c.yaw * rad), cy = std::cos(c.yaw * rad);
        const float sp = std::sin(c.pitch * rad), cp = std::cos(c.pitch * rad);
        // Rows of an orthonormal rotation whose third row points along (yaw, pitch).
        const float rows[3][3] = {{cy, 0, -sy}, {-sp * sy, cp, -sp * cy}, {sy * cp, sp, cy * cp}};
        float m[16] = {};
        // The matrix is stored column by column, so the third row, which carries the view
        // direction, ends up in elements 2, 6 and 10.
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) m[col * 4 + r] = rows[r][col];
        // A view matrix holds the eye as minus the rotation times its position, so the reading has
        // to undo the rotation to get the eye back.
        for (int r = 0; r < 3; ++r)
            m[12 + r] = -(rows[r][0] * c.eye[0] + rows[r][1] * c.eye[1] + rows[r][2] * c.eye[2]);
        m[15] = 1;
        const CameraReading reading = camera_from_view(m, c.previous_yaw);
        EXPECT_TRUE(reading.valid);
        EXPECT_NEAR(reading.yaw, c.yaw, 1e-3);
        EXPECT_NEAR(reading.pitch, c.pitch, 1e-3);
        EXPECT_NEAR(reading.yaw_change, c.turn, 1e-3);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(reading.eye[i], c.eye[i], 1e-4);
        EXPECT_EQ(reading.view[12], m[12]);
    }
}

}  // namespace
}  // namespace varnel::gpu
