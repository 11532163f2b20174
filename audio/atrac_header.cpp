/*
 * Walks the RIFF chunks up to "data" and turns them into the numbers playback needs. read_fmt
 * writes the format straight into the header, while the "fact" and "smpl" values wait in Chunks,
 * because the end sample and loop can be worked out only once codec, frame size and data size are
 * all known. Chunks before "data" may therefore come in any order; those after it are not looked
 * at.
 */
#include "audio/atrac_header.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/byte_order.h"

namespace varnel::audio {
namespace {

constexpr std::uint16_t kTagAtrac3 = 0x0270;
constexpr std::uint16_t kTagAtrac3plus = 0xFFFE;
constexpr std::uint32_t kExtradataSize = 14;
constexpr std::uint32_t kExtradataOffset = 18;
// The decoders' own delay before the first sample of the stream.
constexpr std::uint32_t kDelayAtrac3 = 69;
constexpr std::uint32_t kDelayAtrac3plus = 368;
constexpr std::int64_t kMaxSample = 0x7FFFFFFF;

// The caller makes sure that four bytes are there at `at`.
bool is_tag(std::span<const std::uint8_t> bytes, std::size_t at, const char* tag) {
    return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

struct Chunks {
    bool fmt = false;
    bool data = false;
    // Optional, so that a missing "fact" chunk is not taken for a count of 0.
    std::optional<std::uint32_t> sample_count;
    std::uint32_t delay = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> loop;
};

std::uint32_t read_fmt(std::span<const std::uint8_t> body, AtracHeader& header) {
    if (body.size() < 16) return 0;
    const std::uint32_t tag = platform::load_le16(body.data());
    header.channels = platform::load_le16(body.data() + 2);
    header.block_align = platform::load_le16(body.data() + 12);
    header.extradata.clear();
    if (tag == kTagAtrac3) {
        header.codec = AtracCodec::atrac3;
        // The extradata fills bytes 18 to 31 of the chunk, so 32 bytes are needed; a shorter chunk
        // leaves it empty.
        if (body.size() > 31) {
            const auto extradata = body.subspan(kExtradataOffset, kExtradataSize);
            header.extradata.assign(extradata.begin(), extradata.end());
        }
    } else if (tag == kTagAtrac3plus) {
        header.codec = AtracCodec::atrac3plus;
    } else {
        return atrac_error::kUnknownFormat;
    }
    return 0;
}

void read_smpl(std::span<const std::uint8_t> body, Chunks& chunks) {
    // Only the first usable loop counts. Its 24-byte record starts at 36, hence the 60 bytes; the
    // loop count is at 28, the start at 44 and the end at 48.
    if (chunks.loop || body.size() <= 59 || platform::load_le32(body.data() + 28) == 0) return;
    chunks.loop.emplace(platform::load_le32(body.data() + 44),
                        platform::load_le32(body.data() + 48));
}

}  // namespace

std::uint32_t parse_atrac_header(std::span<const std::uint8_t> bytes, AtracHeader& header) {
    header = AtracHeader{};
    if (bytes.size() < 12) return atrac_error::kSizeTooSmall;
    if (!is_tag(bytes, 0, "RIFF") || !is_tag(bytes, 8, "WAVE")) return atrac_error::kBadHeader;
    header.file_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{platform::load_le32(bytes.data() + 4)} + 8, 0xFFFFFFFF));
    Chunks chunks;
    // 64 bits, so adding a chunk size near 0xFFFFFFFF cannot wrap and send the walk backwards.
    std::uint64_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint64_t body_at = at + 8;
        const std::uint32_t size = platform::load_le32(bytes.data() + at + 4);
        // Tested before the length check below, since the frames usually run on past the bytes
        // given here; only their place and size are taken.
        if (is_tag(bytes, at, "data")) {
            chunks.data = true;
            header.data_offset = static_cast<std::uint32_t>(body_at);
            header.data_size = size;
            break;
        }
        if (body_at + size > bytes.size()) return atrac_error::kSizeTooSmall;
        const auto body = bytes.subspan(body_at, size);
        if (is_tag(bytes, at, "fmt ") && body.size() >= 16) {
            if (const std::uint32_t error = read_fmt(body, header)) return error;
            chunks.fmt = true;
        } else if (is_tag(bytes, at, "fact") && body.size() > 3) {
            chunks.sample_count = platform::load_le32(body.data());
            if (body.size() >= 8) chunks.delay = platform::load_le32(body.data() + 4);
        } else if (is_tag(bytes, at, "smpl")) {
            read_smpl(body, chunks);
        }
        // RIFF pads odd chunks to an even length: a body of 5 bytes at 20 puts the next chunk at
        // 26.
        at = body_at + size + (size & 1);
    }
    if (!chunks.fmt || !chunks.data) return atrac_error::kBadHeader;
    if (header.channels == 0 || header.channels > 2 || header.block_align == 0)
        return atrac_error::kBadCodecSetup;

    const bool atrac3 = header.codec == AtracCodec::atrac3;
    // A crafted delay must not wrap the skip into a small number.
    const std::uint64_t skip =
        std::uint64_t{chunks.delay} + (atrac3 ? kDelayAtrac3 : kDelayAtrac3plus);
    header.skip_samples = static_cast<std::uint32_t>(std::min<std::uint64_t>(skip, 0xFFFFFFFF));
    // Whole frames only. With 1920 data bytes, 192 per frame and a "fact" delay of 1024, ATRAC3
    // gives 10 * 1024 = 10240 samples, less 1024 + 69 leaves 9147, so end_sample is 9146; a "fact"
    // count of 9000 would make it 8999.
    const std::int64_t total = static_cast<std::int64_t>(atrac_frame_samples(header.codec)) *
                               (header.data_size / header.block_align);
    std::int64_t playable = std::max<std::int64_t>(total - static_cast<std::int64_t>(skip), 0);
    if (chunks.sample_count) playable = std::min<std::int64_t>(playable, *chunks.sample_count);
    if (playable == 0) return atrac_error::kBadHeader;
    header.end_sample = static_cast<std::int32_t>(std::min(playable - 1, kMaxSample));
    // Loop points in the file include the "fact" delay, which is taken off: 2048 to 6143 with a
    // delay of 1024 becomes 1024 to 5119. A loop that starts inside the delay or ends before its
    // start is ignored, and both fields stay -1.
    if (chunks.loop && chunks.loop->first >= chunks.delay &&
        chunks.loop->second >= chunks.loop->first) {
        const std::int64_t start = std::int64_t{chunks.loop->first} - chunks.delay;
        const std::int64_t end = std::int64_t{chunks.loop->second} - chunks.delay;
        header.loop_start = static_cast<std::int32_t>(std::min(start, kMaxSample));
        header.loop_end = static_cast<std::int32_t>(std::min<std::int64_t>(end, header.end_sample));
    }
    return 0;
}

}  // namespace varnel::audio
