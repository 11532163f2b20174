#pragma once
// The header of a PSMF movie file: version, where and how long the pack data is, the
// presentation times and the stream table.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnel::movie {

// One entry of the stream table, as the file holds it.
struct PsmfStream {
    std::uint8_t stream_id = 0;   // 0xE0.. video, 0xBD private stream 1
    std::uint8_t private_id = 0;  // sub-stream of a 0xBD entry
    std::uint8_t info0 = 0;       // video: width / 16; audio: channel configuration
    std::uint8_t info1 = 0;       // video: height / 16; audio: frequency code (2 is 44100 Hz)

    // 0 AVC video, 1 ATRAC3plus, 2 PCM, 3 other.
    int type() const;
    int channel() const;
};

struct PsmfHeader {
    std::uint32_t version = 0;  // the four version bytes as stored, read little-endian
    std::uint32_t stream_offset = 0;
    std::uint32_t stream_size = 0;
    std::int64_t start_time = 0;  // 90 kHz ticks
    std::int64_t end_time = 0;
    std::vector<PsmfStream> streams;
};

// Nothing when the bytes are no header or its stream table does not fit in them.
std::optional<PsmfHeader> parse_psmf_header(std::span<const std::uint8_t> bytes);

}  // namespace varnel::movie
