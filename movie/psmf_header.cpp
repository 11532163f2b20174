/*
 * Reads the fixed fields and the stream table of a movie header out of a byte buffer and sorts
 * table entries into kinds. parse_psmf_header checks the magic and the table's full length before
 * it reads an entry; multi-byte numbers are big-endian except the version.
 */
#include "movie/psmf_header.h"

#include "platform/byte_order.h"

namespace varnel::movie {
namespace {

constexpr std::size_t kStreamCountOffset = 128;
constexpr std::size_t kStreamTableOffset = 130;
constexpr std::size_t kStreamEntrySize = 16;

std::uint64_t read_be(std::span<const std::uint8_t> bytes, std::size_t offset, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[offset + static_cast<std::size_t>(i)];
    return value;
}

}  // namespace

// The private id counts only for 0xBD entries: 0xBD with 0x12 is kind 2, channel 2.
int PsmfStream::type() const {
    if ((stream_id & 0xF0) == 0xE0) return 0;
    if (stream_id != 0xBD) return 3;
    if (private_id < 0x10) return 1;
    if (private_id < 0x20) return 2;
    return 3;
}

int PsmfStream::channel() const { return stream_id == 0xBD ? private_id & 0x0F : stream_id & 0x0F; }

std::optional<PsmfHeader> parse_psmf_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kStreamTableOffset || bytes[0] != 'P' || bytes[1] != 'S' ||
        bytes[2] != 'M' || bytes[3] != 'F')
        return std::nullopt;
    const std::size_t count = read_be(bytes, kStreamCountOffset, 2);
    // Three streams, for example, need 130 + 48 = 178 bytes; past this check the subspan of each
    // entry lies within the buffer.
    if (bytes.size() < kStreamTableOffset + kStreamEntrySize * count) return std::nullopt;

    PsmfHeader header;
    header.version = platform::load_le32(bytes.data() + 4);
    header.stream_offset = static_cast<std::uint32_t>(read_be(bytes, 8, 4));
    header.stream_size = static_cast<std::uint32_t>(read_be(bytes, 12, 4));
    header.start_time = static_cast<std::int64_t>(read_be(bytes, 84, 6));
    header.end_time = static_cast<std::int64_t>(read_be(bytes, 90, 6));
    header.streams.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::span<const std::uint8_t> entry =
            bytes.subspan(kStreamTableOffset + kStreamEntrySize * i, kStreamEntrySize);
        header.streams.push_back({entry[0], entry[1], entry[12], entry[13]});
    }
    return header;
}

}  // namespace varnel::movie
