// The camera driver record and the per-frame hub's portrait watch on a guest memory laid out as
// the title menu leaves it, with a capture seam in place of the renderer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/frame_hub.h"
#include "game/hooks/modern_camera.h"
#include "tests/game/title_menu_fixture.h"

namespace varnel::tq {
namespace {

using testing::GuestFixture;

// Runs the camera driver's frame function over a title menu in guest memory and counts the
// portraits asked for through the capture seam. A portrait is due on the 45th stable frame, so the
// cases disturb one condition partway and then tell from the frame of the next capture whether the
// count went on, stood still or began again. The hub's count outlives a case, which is why SetUp
// leaves the selector for one frame and why loops over several situations call SetUp anew. The
// preview used throughout fills slots 0 and 1 with differing names and appearances. The last cases
// check the driver record itself and the model preview switch.
SavePreview two_used_slots() {
    SavePreview preview;
    preview.state = SavePreview::ready;
    for (unsigned k : {0u, 1u}) {
        preview.slots[k].present = true;
        preview.slots[k].name = "Slot" + std::to_string(k);
        preview.slots[k].appearance = std::string(64, static_cast<char>('a' + k));
    }
    return preview;
}

// The members are public because the cases keep lambdas that take a FrameHub& and change the menu
// through it; protected members could not be reached that way from a derived test class.
class FrameHub : public ::testing::Test {
public:
    void SetUp() override {
        // Some cases compare printed output exactly, so a trace switched on in the caller's
        // environment must not add lines.
        unsetenv("SKRQ_PORTRAIT_TRACE");
        unsetenv("SKRQ_LOAD_TRACE");
        portrait_save_seen(two_used_slots());
        // The first function says whether a capture is possible, the second makes it and returns
        // whether it worked. The second holds this fixture, so TearDown has to replace it.
        set_portrait_capture({[] { return true; },
                              [this](std::uint32_t slot, const DrovanSummary& summary) {
                                  captures.push_back({slot, summary.name});
                                  return true;
                              }});
        guest.title_menu(1, 0, 3);
        // Off the selector first, so that every case starts from a reset count.
        guest.memory().store32(testing::menu_record + layout::title_menu_state, 0);
        frames(1);
        guest.title_menu(1, 0, 3);
    }
    void TearDown() override {
        set_portrait_capture({});
        portrait_save_seen(SavePreview{});
    }

    void frames(int count) {
        // Goes through the driver record's own function pointer, so the entry under test is the
        // one the record offers.
        for (int i = 0; i < count; ++i) portrait_camera_driver()->frame(guest.runtime);
    }
    void cursor(std::uint32_t value) {
        guest.memory().store32(testing::menu_record + layout::title_menu_cursor, value);
    }

    GuestFixture guest;
    std::vector<std::pair<std::uint32_t, std::string>> captures;
};

TEST_F(FrameHub, OnePortraitOnTheFortyFifthStableFrame) {
    ::testing::internal::CaptureStdout();
    frames(44);
    EXPECT_TRUE(captures.empty());
    frames(1);
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0], (std::pair<std::uint32_t, std::string>{0, "Slot0"}));
    // Staying on the same slot must not produce a second portrait.
    frames(200);
    EXPECT_EQ(captures.size(), 1u);
    // The message counts slots from one, while the capture function received slot 0.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[portrait] captured slot=1 state=3\n");
}

TEST_F(FrameHub, ACursorChangeOnFrameFortyFourRestartsTheCount) {
    // The cursor moves before frame 44, which then becomes the first frame of the new count; 44
    // frames are still too few and the 45th captures slot 1.
    frames(43);
    cursor(1);
    frames(44);
    EXPECT_TRUE(captures.empty());
    frames(1);
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].first, 1u);
}

TEST_F(FrameHub, UncountedFramesStillResetOnACursorChange) {
    struct Case {
        const char* label;
        std::function<void(FrameHub&)> block;  // what keeps frames from counting
        std::function<void(FrameHub&)> lift;
    } cases[] = {
        {"cursor 3", [](FrameHub& h) { h.cursor(3); }, [](FrameHub& h) { h.cursor(0); }},
        {"unusable remembered preview",
         [](FrameHub& h) {
             h.cursor(1);
             SavePreview p = two_used_slots();
             // The slots are still filled in, but a preview that is not ready cannot be used.
             p.state = SavePreview::pending;
             portrait_save_seen(p);
         },
         [](FrameHub& h) {
             portrait_save_seen(two_used_slots());
             h.cursor(0);
         }},
        {"absent slot", [](FrameHub& h) { h.cursor(2); }, [](FrameHub& h) { h.cursor(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        captures.clear();
        SetUp();
        // Had the block merely paused the count, these 30 frames plus 15 more would give a capture
        // within the 44 after the lift.
        frames(30);
        c.block(*this);
        frames(100);
        EXPECT_TRUE(captures.empty());
        c.lift(*this);
        frames(44);
        EXPECT_TRUE(captures.empty());
        frames(1);
        EXPECT_EQ(captures.size(), 1u);
    }
}

TEST_F(FrameHub, AnUnusableRecordPointerSkipsTheFrameWithoutTouchingTheCount) {
    // The first pointer is not word aligned. From the last one, the record's field at 0x94C would
    // lie at 0x0A00084C, beyond 0x0A000000.
    for (const std::uint32_t pointer : {testing::menu_record + 2, 0x08700000u, 0x09FFFF00u}) {
        SCOPED_TRACE(pointer);
        captures.clear();
        SetUp();
        frames(30);
        guest.memory().store32(layout::title_menu_pointer, pointer);
        frames(50);
        guest.memory().store32(layout::title_menu_pointer, testing::menu_record);
        // 30 + 14 = 44, so the next frame captures: the 50 frames with a bad pointer neither
        // counted nor reset anything.
        frames(14);
        EXPECT_TRUE(captures.empty());
        frames(1);
        EXPECT_EQ(captures.size(), 1u);
    }
}

TEST_F(FrameHub, LeavingTheSelectorOrTheOverlayResets) {
    struct Case {
        const char* label;
        std::function<void(FrameHub&)> leave;
    } cases[] = {
        {"another menu state",
         [](FrameHub& h) { h.guest.memory().store32(testing::menu_record + 0xC, 4); }},
        {"mode 0", [](FrameHub& h) { h.guest.memory().store8(testing::menu_record + 4, 0); }},
        {"no preview buffer",
         [](FrameHub& h) { h.guest.memory().store32(testing::menu_record + 0x94C, 0); }},
        {"the overlay gone", [](FrameHub& h) { h.guest.memory().store32(0x09A5F3D0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        captures.clear();
        SetUp();
        // 40 counted frames and three away from the selector; a count that was only held would
        // reach 45 on the fifth frame after the return, not the 45th.
        frames(40);
        c.leave(*this);
        frames(3);
        // Lays the whole menu out again, which undoes whichever change the case made.
        guest.title_menu(1, 0, 3);
        frames(44);
        EXPECT_TRUE(captures.empty());
        frames(1);
        EXPECT_EQ(captures.size(), 1u);
    }
}

TEST_F(FrameHub, WithoutARendererNothingCounts) {
    // The capture function may be left empty here because it is not called while the first
    // function answers false.
    set_portrait_capture({[] { return false; }, {}});
    frames(100);
    set_portrait_capture({[] { return true; },
                          [this](std::uint32_t slot, const DrovanSummary&) {
                              captures.push_back({slot, ""});
                              return false;
                          }});
    ::testing::internal::CaptureStdout();
    frames(45);
    EXPECT_EQ(captures.size(), 1u);
    // A failed capture prints nothing and is not tried again.
    frames(100);
    EXPECT_EQ(captures.size(), 1u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(FrameHub, TheTraceShowsEveryFifteenthFrame) {
    // Set after SetUp, which clears this variable.
    setenv("SKRQ_PORTRAIT_TRACE", "1", 1);
    ::testing::internal::CaptureStdout();
    // Lines come on frames 1, 16 and 31, so 31 is the smallest count that shows three.
    frames(31);
    const std::string out = ::testing::internal::GetCapturedStdout();
    unsetenv("SKRQ_PORTRAIT_TRACE");
    const std::string line = "[portrait] menu=09100000 index=0 state=3 model=09200000 mode=1\n";
    EXPECT_EQ(out, line + line + line);
}

TEST(CameraDriver, OneRecordForEveryThreadWithTheGameLayersSlots) {
    // Each thread writes only its own element, and the results are read after the joins, so no
    // lock is needed.
    std::vector<const CameraDriver*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = portrait_camera_driver(); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(std::set<const CameraDriver*>(seen.begin(), seen.end()).size(), 1u);

    const CameraDriver& d = *portrait_camera_driver();
    EXPECT_NE(d.frame, nullptr);
    // The modern camera drives and sets the turn speed; aim boost and the stock turn stay empty.
    EXPECT_EQ(d.driving, &modern_camera::driving);
    EXPECT_EQ(d.aim_boost, nullptr);
    EXPECT_EQ(d.mouse_stock_turn, nullptr);
    EXPECT_EQ(d.degrees_per_second, &modern_camera::degrees_per_second);
    float x = 0.5f, y = -0.5f;
    ASSERT_NE(d.mouse_aim, nullptr);
    // With the camera off the call declines by returning false, and it must leave both values as
    // they were.
    EXPECT_FALSE(d.mouse_aim(&x, &y));
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, -0.5f);
    // All eight combinations give the same answer, so none of the three inputs matters in this
    // state.
    for (const bool left : {false, true})
        for (const bool right : {false, true})
            for (const bool active : {false, true})
                EXPECT_EQ(d.triggers(left, right, active), 3u);  // the camera is off
}

TEST(CameraDriver, ModelPreviewIsOffOnlyForZero) {
    struct Case {
        const char* value;
        // Only the exact text "0" turns the preview off; "00", an empty value and an unset
        // variable all leave it on.
        bool on;
    } cases[] = {{nullptr, true}, {"0", false}, {"1", true}, {"00", true}, {"", true}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("SKRQ_MODEL_PREVIEW", c.value, 1);
        else
            unsetenv("SKRQ_MODEL_PREVIEW");
        EXPECT_EQ(model_preview_enabled(), c.on) << (c.value ? c.value : "unset");
    }
    unsetenv("SKRQ_MODEL_PREVIEW");
}

}  // namespace
}  // namespace varnel::tq
