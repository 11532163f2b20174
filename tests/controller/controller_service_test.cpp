// The controller service in-process: the latch of presses and releases between reads, and
// samples from a scripted pad and camera driver.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "app/system/guest_system.h"
#include "controller/controller_service.h"
#include "gpu/ge/camera_driver.h"
#include "gpu/ge/media_state.h"
#include "hle/kernel/kernel.h"
#include "profile/game_profile.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

// A pad the test scripts and a camera driver whose aim boost is on.
input::PadState pad;
bool aiming = false;
const CameraDriver test_driver{nullptr, nullptr, [] { return aiming; }, nullptr, nullptr, nullptr};

class ControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        set_game_layer(
            {nullptr, [](GameProfile& profile) { profile.camera_driver = &test_driver; }});
    }
    ControllerTest() {
        auto renderer = std::make_unique<gpu::RendererHooks>();
        renderer->available = [] { return true; };
        renderer->pad = [] { return pad; };
        set_renderer(std::move(renderer));
        pad = {};
        aiming = false;
    }
    ~ControllerTest() override { set_renderer(nullptr); }

    GuestSystem system{32u << 20};
    Kernel& k = system.kernel();
    quorvex::GuestMemory& memory = system.runtime().memory();
};

TEST_F(ControllerTest, LatchCollectsPressesAndReleasesBetweenReads) {
    constexpr std::uint32_t latch = 0x08100000;
    EXPECT_EQ(controller::read_latch(k, memory, latch), 0u);
    EXPECT_EQ(memory.load32(latch), 0u);
    EXPECT_EQ(memory.load32(latch + 4), 0u);

    pad.buttons = 0x2000;
    k.on_vblank();
    k.on_vblank();
    pad.buttons = 0;
    k.on_vblank();
    EXPECT_EQ(controller::read_latch(k, memory, latch), 3u);
    EXPECT_EQ(memory.load32(latch), 0x2000u);      // make
    EXPECT_EQ(memory.load32(latch + 4), 0x2000u);  // break
    EXPECT_EQ(memory.load32(latch + 8), 0u);       // press: the last vblank's sample
    EXPECT_EQ(memory.load32(latch + 12), ~0u);     // release

    // The read reset the latch; a held button is make only.
    pad.buttons = 0x0010;
    k.on_vblank();
    EXPECT_EQ(controller::read_latch(k, memory, 0), 1u);
    EXPECT_EQ(controller::read_latch(k, memory, latch), 0u);
    EXPECT_EQ(memory.load32(latch), 0u);
    EXPECT_EQ(memory.load32(latch + 8), 0x0010u);
}

TEST_F(ControllerTest, AimBoostPushesTheRightStickToFullDeflection) {
    struct Case {
        std::uint8_t x, y, want_x, want_y;
    };
    aiming = true;
    for (const Case c : {Case{0xC0, 0x80, 0xFF, 0x80}, Case{0x40, 0x80, 0x01, 0x80},
                         Case{0x80, 0x00, 0x80, 0x01}, Case{0x80, 0x80, 0x80, 0x80}}) {
        pad.right_x = c.x;
        pad.right_y = c.y;
        const input::PadState s = controller::current_sample(k);
        EXPECT_EQ(s.right_x, c.want_x) << int(c.x) << ',' << int(c.y);
        EXPECT_EQ(s.right_y, c.want_y) << int(c.x) << ',' << int(c.y);
    }
    aiming = false;
    pad.right_x = 0xC0;
    EXPECT_EQ(controller::current_sample(k).right_x, 0xC0);
}

// Each run latches its own vblanks: a later guest system, whose kernel may lie where the last
// one did, starts a latch of its own.
TEST(ControllerRuns, EachGuestSystemLatchesItsOwnVblanks) {
    auto renderer = std::make_unique<gpu::RendererHooks>();
    renderer->available = [] { return true; };
    renderer->pad = [] { return pad; };
    set_renderer(std::move(renderer));
    constexpr std::uint32_t latch = 0x08100000;
    for (int run = 0; run < 2; ++run) {
        GuestSystem system{32u << 20};
        Kernel& k = system.kernel();
        quorvex::GuestMemory& memory = system.runtime().memory();
        pad = {};
        EXPECT_EQ(controller::read_latch(k, memory, latch), 0u) << run;
        pad.buttons = 0x0040;
        k.on_vblank();
        EXPECT_EQ(controller::read_latch(k, memory, latch), 1u) << run;
        EXPECT_EQ(memory.load32(latch), 0x0040u) << run;
    }
    set_renderer(nullptr);
}

}  // namespace
}  // namespace varnel
