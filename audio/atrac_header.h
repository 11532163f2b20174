#pragma once
// The RIFF/WAVE header of an ATRAC3 or ATRAC3plus file as the game hands it over: format,
// codec set-up bytes, where the frames lie, the playable samples and the loop.

#include <cstdint>
#include <span>
#include <vector>

#include "audio/atrac_decoder.h"

namespace varnel::audio {

// The console's ATRAC result codes.
namespace atrac_error {
inline constexpr std::uint32_t kBadArgument = 0x80630001;
inline constexpr std::uint32_t kNoFreeId = 0x80630003;
inline constexpr std::uint32_t kUnknownFormat = 0x80630004;
inline constexpr std::uint32_t kBadId = 0x80630005;
inline constexpr std::uint32_t kBadHeader = 0x80630006;
inline constexpr std::uint32_t kBadCodecSetup = 0x80630008;
inline constexpr std::uint32_t kNoData = 0x80630010;
inline constexpr std::uint32_t kSizeTooSmall = 0x80630011;
inline constexpr std::uint32_t kBadSample = 0x80630015;
inline constexpr std::uint32_t kNoLoop = 0x80630021;
inline constexpr std::uint32_t kNoSecondBuffer = 0x80630022;
inline constexpr std::uint32_t kAllDecoded = 0x80630024;
}  // namespace atrac_error

// The most header bytes looked at; the "data" chunk must start within them.
inline constexpr std::uint32_t kAtracHeaderLimit = 4096;

struct AtracHeader {
    AtracCodec codec = AtracCodec::atrac3;
    std::uint32_t channels = 0;
    std::uint32_t block_align = 0;
    std::vector<std::uint8_t> extradata;  // ATRAC3 only
    std::uint32_t file_size = 0;          // RIFF size + 8, at most 0xFFFFFFFF
    std::uint32_t data_offset = 0;
    std::uint32_t data_size = 0;
    std::int32_t end_sample = 0;
    std::int32_t loop_start = -1;
    std::int32_t loop_end = -1;
    std::uint32_t skip_samples = 0;  // the decoder's delay before stream sample 0
};

// Parses the first bytes of a file (the game's read size, cut to kAtracHeaderLimit). Answers 0
// with `header` filled, or the console's error code.
std::uint32_t parse_atrac_header(std::span<const std::uint8_t> bytes, AtracHeader& header);

}  // namespace varnel::audio
