// Two guest runs in turn, each a guest system with the game layer brought up by its game-load
// steps as the program does it: what the first run's hooks saw and installed (a damage event, a
// hit begun, a countdown, a badge, an aim site found changed, the timing hook) is gone in the
// second, while the overlays the user turned on stay on.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/system/guest_system.h"
#include "game/guest_layout.h"
#include "game/hooks/buff_icons.h"
#include "game/hooks/camera_aim.h"
#include "game/hooks/damage_events.h"
#include "game/hooks/overlay_clock.h"
#include "game/hooks/profile_hooks.h"
#include "game/hooks/return_timer.h"
#include "game/hooks/timing_probe.h"
#include "runtime/loader/elf.h"
#include "runtime/runtime.h"
#include "tests/game/buff_fixture.h"
#include "tests/game/camera_fixture.h"
#include "tests/game/damage_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_folder.h"

namespace varnel::tq {
namespace {

std::int64_t overlay_time() { return 5'000'000'000; }
std::uint64_t aim_time() { return 10'000; }
camera_aim::AimStep no_step(std::uint32_t, camera_aim::AimRoute, float) { return {}; }

// The words the timing probe checks before it hooks the dispatch loop.
constexpr std::uint32_t frame_gate[][2] = {{0x08859190, 0x3C0308A6}, {0x08859194, 0x8C642D68},
                                           {0x088591A0, 0xAC642D68}, {0x088591A4, 0x28830002},
                                           {0x088591B4, 0x90632D64}, {0x088591D8, 0x0E22417B}};

// One run: a guest system, its executable loaded and the game-load steps run on it.
class GuestRun {
public:
    explicit GuestRun(const quorvex::Elf32Image& image) {
        for (const auto& w : frame_gate) system_.runtime().memory().store32(w[0], w[1]);
        ::testing::internal::CaptureStdout();
        patch_loaded_image(system_.runtime(), image);
        ::testing::internal::GetCapturedStdout();
    }
    quorvex::Runtime& runtime() { return system_.runtime(); }

private:
    GuestSystem system_{32u << 20};
};

// The countdown of the last minute of a quest, as the return timer reads it.
struct Countdown : skrq_test::GuestFixture {
    Countdown() {
        put32(0x0886B494, 0x2442FFFF).put32(0x0886B49C, 0xAE220710).put32(0x09A6B154, 0x106005F7);
        put32(layout::player_state_pointer, 0x09000000).put8(0x09000000 + 0x2E, 3);
        put32(layout::quest_pointer, 0x09100000).put8(0x09100000, 1).put8(0x09100001, 2);
        put32(0x09100000 + 0x710, 900);
    }
};

// The aim hook's site with one of its words changed.
struct ChangedAimSite : skrq_test::QuestCamera {
    ChangedAimSite() { reg(17, player); }
};

class TwoRuns : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
        set_overlay_clock(overlay_time);
        camera_aim::set_aim_clock(aim_time);
        // The overlays the user turned on: switches that hold for every run.
        damage_events::set_enabled(true);
        return_timer::set_enabled(true);
        buff_icons::set_enabled(true);
        camera_aim::set_enabled(true);
        camera_aim::set_provider(no_step);
    }
    void TearDown() override {
        damage_events::set_enabled(false);
        return_timer::set_enabled(false);
        buff_icons::set_enabled(false);
        camera_aim::set_enabled(false);
        camera_aim::set_provider(nullptr);
        camera_aim::set_aim_clock(nullptr);
        set_overlay_clock(nullptr);
        ::unsetenv("SKRQ_TRACE_TIMING");
        ::unsetenv("SKRQ_DATA_DIR");
    }

    skrq_test::TempFolder data{"game-run"};
    const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(SAMPLE_ELF);
};

TEST_F(TwoRuns, ASecondRunSeesNothingTheFirstLeft) {
    struct Case {
        const char* left;
        std::function<void(GuestRun&)> leave;
        std::function<bool()> seen;
    };
    const Case cases[] = {
        {"a damage event",
         [](GuestRun&) {
             skrq_test::damage::Guest guest;
             guest.store_health(5);
         },
         [] { return damage_events::drain().count != 0; }},
        {"a hit begun but not committed",
         [](GuestRun&) {
             skrq_test::damage::Guest guest;
             guest.begin();
         },
         [] {
             skrq_test::damage::Guest guest;
             guest.commit(7);
             return damage_events::drain().count != 0;
         }},
        {"a countdown running",
         [](GuestRun&) {
             Countdown guest;
             return_timer::refresh(guest.view());
         },
         [] { return return_timer::snapshot().frames != 0; }},
        {"a buff badge",
         [](GuestRun&) {
             skrq_test::buff::Player player;
             player.timer(982, 90).put8(skrq_test::buff::Player::player + 980, 1);
             buff_icons::refresh(player.view());
         },
         [] { return buff_icons::snapshot().count != 0; }},
        {"an aim site found changed",
         [](GuestRun&) {
             ChangedAimSite site;
             camera_aim::bow(site.context, site.view());
         },
         [] { return !camera_aim::armed(); }},
        {"the timing hook installed",
         [](GuestRun& run) {
             ::setenv("SKRQ_TRACE_TIMING", "1", 1);
             ::testing::internal::CaptureStdout();
             install_timing_probe(run.runtime(), quorvex::Elf32Image::from_file(SAMPLE_ELF));
             ::testing::internal::GetCapturedStdout();
             ::unsetenv("SKRQ_TRACE_TIMING");
         },
         [] { return timing_probe_installed(); }},
    };
    for (const Case& c : cases) {
        {
            GuestRun run(image);
            c.leave(run);
            EXPECT_TRUE(c.seen()) << c.left << " is seen in the run that made it";
        }
        {
            GuestRun run(image);
            c.leave(run);
        }
        GuestRun second(image);
        EXPECT_FALSE(c.seen()) << c.left << " was left to the next run";
    }
}

}  // namespace
}  // namespace varnel::tq
