// The Audio page on the process's real sink, SDL's disk driver standing in for a sound card:
// what the sink is told is what it prints.

#include <gtest/gtest.h>

#include <string>

#include "audio/audio_sink.h"
#include "tests/ui/pages_fixture.h"
#include "ui/audio_page.h"

namespace varnel::ui {
namespace {

const auto kFolder = testing::pages_data_folder("skrq-ui-audio");

class AudioSinkPage : public testing::PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        audio_face() = AudioFace{};
        audio::AudioSink::instance().initialize();
    }
    // One step of `row`: what the sink printed.
    std::string step(const char* row, int direction) {
        ::testing::internal::CaptureStdout();
        page_frame(audio_page, row, direction);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(AudioSinkPage, VolumeAndMuteReachTheSink) {
    ASSERT_TRUE(audio::AudioSink::instance().has_device());
    settings::Settings& s = settings::current();
    s.volume = 55;
    EXPECT_EQ(step("Volume", -1), "Audio: output gain 0.5\n");
    EXPECT_EQ(saved("audio.volume"), "50");
    EXPECT_EQ(step("Mute", 1), "Audio: output gain 0\n");
    EXPECT_EQ(s.volume, 50);
    EXPECT_EQ(step("Volume", -1), "Audio: output gain 0\n");
    EXPECT_EQ(saved("audio.volume"), "45");
    EXPECT_EQ(step("Mute", -1), "Audio: output gain 0.45\n");
    EXPECT_EQ(saved("audio.mute"), "0");
    audio::AudioSink::instance().shutdown();
}

}  // namespace
}  // namespace varnel::ui
