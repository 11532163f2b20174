// The process's sink when SDL cannot open audio: a silent sink that writers still drain.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/audio_sink.h"

namespace {

using varnel::audio::AudioSink;

TEST(SinkWithoutDevice, RunsSilentAndWritersDrainIt) {
    AudioSink& sink = AudioSink::instance();
    testing::internal::CaptureStderr();
    sink.initialize();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Audio: SDL_InitSubSystem failed (", 0), 0u) << err;
    EXPECT_NE(err.find("); running silent\n"), std::string::npos) << err;
    EXPECT_FALSE(sink.has_device());

    const std::vector<std::int16_t> samples(2 * 1000, -500);
    std::uint64_t position = 0;
    for (int i = 0; i < 50; ++i) sink.mix(position, samples.data(), 1000, 32768, 32768);
    EXPECT_EQ(position, 2048u + 50000);

    // One second has been reported: the header already holds it, before any shut-down.
    std::ifstream in(SKRQ_BINARY_DIR "/tests/audio/no-device.wav", std::ios::binary);
    std::string header(44, '\0');
    in.read(header.data(), 44);
    std::uint32_t data_size = 0;
    for (int i = 3; i >= 0; --i) data_size = (data_size << 8) | std::uint8_t(header[40 + i]);
    EXPECT_GE(data_size, 44100u * 4);
    EXPECT_LE(data_size, 50000u * 4);
}

}  // namespace
