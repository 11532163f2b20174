// The settings pages while the environment sets keys: their rows are locked with the variable's
// name and the restore buttons leave them alone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/ui/pages_fixture.h"
#include "ui/audio_page.h"
#include "ui/system_page.h"
#include "ui/video_page.h"

namespace varnel::ui {
namespace {

const auto kFolder = [] {
    ::setenv("SKRQ_INTERNAL_SCALE", "3", 1);
    ::setenv("SKRQ_FRAME_RATE", "120", 1);
    ::setenv("SKRQ_NO_AUDIO", "1", 1);
    ::setenv("SKRQ_LANGUAGE", "en", 1);
    return testing::pages_data_folder("skrq-ui-env");
}();

class EnvPages : public testing::PagesFixture {};

TEST_F(EnvPages, VideoRestoreKeepsWhatTheEnvironmentSets) {
    settings::Settings& s = settings::current();
    ASSERT_EQ(s.internal_scale, 3);
    page_frame(video_page, "Resolution", 1);
    EXPECT_EQ(note("Resolution"), "locked:Set by SKRQ_INTERNAL_SCALE");
    EXPECT_EQ(note("Frame rate"), "locked:Set by SKRQ_FRAME_RATE");
    EXPECT_EQ(s.internal_scale, 3) << "a locked row does not step";

    s.window_scale = 1;
    s.fullscreen = true;
    s.sharp_screen = true;
    s.unthrottled = true;
    s.performance = settings::PerfDisplay::overlay;
    calls_.clear();
    press(video_page, "Restore video defaults");
    EXPECT_EQ(s.internal_scale, 3);
    EXPECT_EQ(s.frame_rate, settings::FrameRate::fps120);
    EXPECT_EQ(s.window_scale, 2);
    EXPECT_FALSE(s.fullscreen);
    EXPECT_FALSE(s.sharp_screen);
    EXPECT_FALSE(s.unthrottled);
    EXPECT_EQ(calls_, (std::vector<std::string>{
                          "internal_scale=3", "fullscreen=0", "window_scale=2", "aspect=0",
                          "sharp_screen=0", "sharp_textures=0", "texture_pack=1", "present_mode=0",
                          "frame_rate=4", "frame_rate_auto=1", "perf_overlay=0"}));
    EXPECT_EQ(saved("video.window_scale"), "2");
    EXPECT_EQ(saved("video.unthrottled"), "0");
}

TEST_F(EnvPages, NoAudioLocksTheAudioRowsBeforeBootToo) {
    audio_device_ = false;
    menu_.before_boot = true;
    page_frame(audio_page);
    EXPECT_EQ(note("Volume"), "locked:Off: SKRQ_NO_AUDIO");
    EXPECT_EQ(note("Mute"), "locked:Off: SKRQ_NO_AUDIO");
    EXPECT_EQ(value("Device"), "None");
}

TEST_F(EnvPages, TheLanguageRowIsLockedBySkrqLanguage) {
    page_frame(system_page, "Language", 1);
    EXPECT_EQ(note("Language"), "locked:Set by SKRQ_LANGUAGE");
    EXPECT_EQ(settings::current().language, "en");
}

}  // namespace
}  // namespace varnel::ui
