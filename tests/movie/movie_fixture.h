/*
 * Reads the movie fixtures from MOVIE_FIXTURE_DIR and holds the picture sizes that tests compare
 * them with. The readers report a missing file as a non-fatal test failure and still return, with
 * empty or zero values, so a test has to check sizes before it indexes into the result. Access
 * units come from passing the bytes of read_fixture to split_at_delimiters.
 */
#pragma once
// The movie fixtures that the build made (see CMakeLists.txt) and small helpers to read them.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/movie/access_units.h"

namespace varnel::movie::testing {

inline constexpr int kWidth = 480;
inline constexpr int kHeight = 272;
inline constexpr std::size_t kLumaSize = kWidth * kHeight;
// Chroma is halved both ways: 240 x 136 = 32640 bytes per plane, a quarter of luma.
inline constexpr std::size_t kChromaSize = (kWidth / 2) * (kHeight / 2);
inline constexpr std::size_t kPackSize = 2048;

inline std::string fixture_path(const std::string& name) {
    return std::string(MOVIE_FIXTURE_DIR) + "/" + name;
}

inline Bytes read_fixture(const std::string& name) {
    std::ifstream in(fixture_path(name), std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The frame count that ffprobe -count_frames read from the stream.
inline std::size_t ffprobe_frame_count() {
    // A missing or unreadable file leaves the count at 0, which the check below reports.
    std::ifstream in(fixture_path("frames.txt"));
    std::size_t count = 0;
    in >> count;
    EXPECT_GT(count, 0u) << "frames.txt holds no count";
    return count;
}

// What the muxer wrote about the movie.
struct Manifest {
    struct AudioFrame {
        std::size_t payload = 0;
        std::uint32_t channel_code = 0;
        std::int64_t pts = 0;
    };
    std::size_t video_units = 0;
    // Unit i's stamps: these plus 3003 x i.
    std::int64_t first_pts = 0;
    std::int64_t first_dts = 0;
    std::size_t split_unit = 0;
    std::vector<AudioFrame> audio;
};

// Each line is a key and its values, separated by spaces. Unknown keys are skipped, and absent
// values stay 0. Each audio line adds a frame in file order, so "audio 100 5 3003" gives payload
// 100, channel code 5 and pts 3003; for the other keys the last line counts.
inline Manifest read_manifest() {
    std::ifstream in(fixture_path("movie.manifest"));
    EXPECT_TRUE(in) << "missing movie.manifest";
    Manifest manifest;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "video_units") fields >> manifest.video_units;
        if (key == "video_stamps") fields >> manifest.first_pts >> manifest.first_dts;
        if (key == "split_unit") fields >> manifest.split_unit;
        if (key == "audio") {
            Manifest::AudioFrame frame;
            fields >> frame.payload >> frame.channel_code >> frame.pts;
            manifest.audio.push_back(frame);
        }
    }
    return manifest;
}

}  // namespace varnel::movie::testing
