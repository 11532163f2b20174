// The process's sink with SKRQ_NO_AUDIO set (and a dump): no SDL at all, writers drain it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/audio_device.h"
#include "audio/audio_sink.h"

namespace {

using varnel::audio::AudioSink;

TEST(SinkWithoutAudio, MakesNoSdlCallAndStillDrains) {
    AudioSink& sink = AudioSink::instance();
    testing::internal::CaptureStdout();
    sink.initialize();
    sink.initialize();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Audio: disabled by SKRQ_NO_AUDIO\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Audio: writing the mix to " SKRQ_BINARY_DIR), std::string::npos) << out;
    EXPECT_EQ(out.find("disabled", out.find("disabled") + 1), std::string::npos);  // only once
    EXPECT_FALSE(varnel::audio::AudioDevice::subsystem_active());
    EXPECT_FALSE(sink.has_device());

    testing::internal::CaptureStdout();
    sink.set_volume(0.3f);  // no device: nothing to report
    sink.set_output_suppressed(true);
    sink.set_output_suppressed(true);
    sink.set_output_suppressed(false);
    sink.set_paused(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Audio: temporary suppression 1; output gain 0\n"
              "Audio: temporary suppression 0; output gain 0.3\n");

    const std::vector<std::int16_t> samples(2 * 4410, 1000);
    std::uint64_t position = 0;
    for (int i = 0; i < 11; ++i) sink.mix(position, samples.data(), 4410, 32768, 32768);
    sink.shutdown();
    EXPECT_FALSE(varnel::audio::AudioDevice::subsystem_active());

    // Every mixed frame but the last 2048 of lead was retired into the dump.
    std::ifstream in(SKRQ_BINARY_DIR "/tests/audio/no-audio.wav", std::ios::binary);
    const std::string dump{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(dump.size(), 44u + 4410u * 11 * 4);
}

}  // namespace
