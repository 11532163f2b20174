// The settings pages while the environment sets keys: their rows are locked with the variable's
// name and the restore buttons leave them alone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "input/bindings.h"
#include "profile/camera_driver.h"
#include "profile/game_profile.h"
#include "tests/ui/pages_fixture.h"
#include "ui/audio_page.h"
#include "ui/controls_page.h"
#include "ui/system_page.h"
#include "ui/video_page.h"

namespace varnel::ui {
namespace {

// The variables are set while this constant is initialized, before main starts a test, so the
// settings find them when a fixture first loads them. The last argument 1 replaces a value
// inherited from the shell.
const auto kFolder = [] {
    ::setenv("SKRQ_INTERNAL_SCALE", "3", 1);
    ::setenv("SKRQ_FRAME_RATE", "120", 1);
    ::setenv("SKRQ_NO_AUDIO", "1", 1);
    ::setenv("SKRQ_LANGUAGE", "en", 1);
    ::setenv("SKRQ_CAMERA_SPEED", "300", 1);
    ::setenv("SKRQ_PAD_DEADZONE", "0.3", 1);
    return testing::pages_data_folder("skrq-ui-env");
}();

class EnvPages : public testing::PagesFixture {};

TEST_F(EnvPages, VideoRestoreKeepsWhatTheEnvironmentSets) {
    settings::Settings& s = settings::current();
    // Stops here if the variable never reached the settings, since the lock checks below would
    // then mean nothing.
    ASSERT_EQ(s.internal_scale, 3);
    page_frame(video_page, "Resolution", 1);
    EXPECT_EQ(note("Resolution"), "locked:Set by SKRQ_INTERNAL_SCALE");
    EXPECT_EQ(note("Frame rate"), "locked:Set by SKRQ_FRAME_RATE");
    EXPECT_EQ(s.internal_scale, 3) << "a locked row does not step";

    // None of these five is held by a variable, and each is moved off its default so that the
    // restore has something to change.
    s.window_scale = 1;
    s.fullscreen = true;
    s.sharp_screen = true;
    s.unthrottled = true;
    s.performance = settings::PerfDisplay::overlay;
    // Drops the calls made so far, leaving only those of the restore for the exact comparison
    // below.
    calls_.clear();
    press(video_page, "Restore video defaults");
    EXPECT_EQ(s.internal_scale, 3);
    EXPECT_EQ(s.frame_rate, settings::FrameRate::fps120);
    EXPECT_EQ(s.window_scale, 2);
    EXPECT_FALSE(s.fullscreen);
    EXPECT_FALSE(s.sharp_screen);
    EXPECT_FALSE(s.unthrottled);
    // Keys held by the environment are handed to the renderer too, but with their held values:
    // internal_scale=3 and frame_rate=4, which is fps120.
    EXPECT_EQ(calls_, (std::vector<std::string>{
                          "internal_scale=3", "fullscreen=0", "window_scale=2", "aspect=0",
                          "sharp_screen=0", "sharp_textures=0", "texture_pack=1", "present_mode=0",
                          "frame_rate=4", "frame_rate_auto=1", "perf_overlay=0"}));
    EXPECT_EQ(saved("video.window_scale"), "2");
    EXPECT_EQ(saved("video.unthrottled"), "0");
}

TEST_F(EnvPages, NoAudioLocksTheAudioRowsBeforeBootToo) {
    // Without the variable this same state leaves Volume open and Device reading "Opens when the
    // game starts", as the AudioPage tests expect; the variable wins over both.
    audio_device_ = false;
    menu_.before_boot = true;
    page_frame(audio_page);
    EXPECT_EQ(note("Volume"), "locked:Off: SKRQ_NO_AUDIO");
    EXPECT_EQ(note("Mute"), "locked:Off: SKRQ_NO_AUDIO");
    EXPECT_EQ(value("Device"), "None");
}

TEST_F(EnvPages, TheLanguageRowIsLockedBySkrqLanguage) {
    // The step right must be refused, so the language is still "en" afterwards.
    page_frame(system_page, "Language", 1);
    EXPECT_EQ(note("Language"), "locked:Set by SKRQ_LANGUAGE");
    EXPECT_EQ(settings::current().language, "en");
}

TEST_F(EnvPages, ControlsKeepWhatTheEnvironmentSets) {
    // The profile keeps only the driver's address, so the driver is static and outlives it.
    static const CameraDriver driver{};
    GameProfile profile = game();
    profile.camera_driver = &driver;
    page_profile_override() = &profile;
    settings::Settings& s = settings::current();
    s.analog_camera = false;
    page_frame(controls_page);
    EXPECT_EQ(note("Camera speed"), "locked:Set by SKRQ_CAMERA_SPEED");
    EXPECT_EQ(note("Left stick dead zone"), "locked:Set by SKRQ_PAD_DEADZONE");

    // Bindings and trigger are moved off their defaults, and a leftover note is set, to show that
    // the restore resets what no variable holds.
    for (auto& pair : s.key_bindings) pair = {4, 5};
    for (auto& pair : s.pad_bindings) pair = {1, 2};
    s.trigger = 0.9f;
    menu_.binding_note = "a note";
    press(controls_page, "Restore control defaults");
    // The override points at a local of this test and has to be cleared before that local goes
    // away.
    page_profile_override() = nullptr;
    EXPECT_FLOAT_EQ(s.dead_zone, 0.3f);
    EXPECT_FLOAT_EQ(s.camera_speed, 300.0f);
    EXPECT_FLOAT_EQ(s.trigger, settings::defaults().trigger);
    EXPECT_EQ(s.key_bindings, input::default_bindings());
    EXPECT_EQ(s.pad_bindings, input::default_pad_bindings());
    EXPECT_EQ(menu_.binding_note, "");
    // A restore must not write the environment's 0.3 into the file, or it would stay after the
    // variable is gone.
    EXPECT_EQ(saved("input.dead_zone"), "<none>") << "the file keeps its own text";
}

}  // namespace
}  // namespace varnel::ui
