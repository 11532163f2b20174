#pragma once
// One ATRAC ID's state: the file's header, the play position with its loops, the frame decoder
// with the last decoded frame, and for a file streamed through the game's buffer the host's own
// copy of the bytes still needed and how far the game has loaded them into the ring.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/atrac_backend.h"
#include "audio/atrac_header.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel::audio {

// What "sceAtracGetStreamDataInfo" reports: where the game writes next, how much, and the file
// offset those bytes come from.
struct AtracStreamInfo {
    std::uint32_t write_address = 0;
    std::uint32_t writable = 0;
    std::uint32_t file_offset = 0;
};

// The outcome of one decode call.
struct AtracDecodeResult {
    std::uint32_t error = 0;
    std::int64_t at = 0;
    std::uint32_t count = 0;
    bool silent = false;
    bool finished = false;
};

struct AtracContext {
    bool has_data = false;
    AtracHeader header;
    std::uint32_t buffer_address = 0;
    std::uint32_t buffer_size = 0;
    std::int32_t loops_left = 0;
    std::int64_t next_sample = 0;  // 64 bits: one past an end sample of 0x7FFFFFFF still fits
    AtracFrameDecoder decoder;
    AtracCodec decoder_codec = AtracCodec::atrac3;
    std::int64_t decoder_next_frame = 0;
    std::int64_t cached_frame = -1;
    bool cached_decoded = false;
    std::vector<std::int16_t> pcm;
    bool streamed = false;
    std::uint32_t buffered_end = 0;
    std::uint32_t load_offset = 0;
    std::uint32_t load_wraps = 0;
    std::uint32_t decode_wraps = 0;
    std::uint32_t host_base = 0;
    std::vector<std::uint8_t> host_data;
    std::uint32_t low_codec_type = 0x1000;
    bool low_open = false;
    std::uint32_t low_frame_size = 0;
    std::uint32_t low_out_channels = 2;

    std::uint32_t frame_samples() const {
        return static_cast<std::uint32_t>(atrac_frame_samples(header.codec));
    }
    std::int64_t frame_of(std::int64_t sample) const;
    std::uint64_t frame_offset(std::int64_t frame) const;
    std::uint64_t loop_offset() const;
    std::uint64_t loop_length() const;
    std::uint64_t decode_position() const;
    std::uint32_t ring_frames() const;
    std::uint64_t ring_address(std::uint64_t offset) const;
    // Loaded frames not yet decoded; 0xFFFFFFFF once the whole file is loaded.
    std::uint32_t remaining_frames() const;
    // The last sample the next decode may reach.
    std::int64_t limit() const;
    bool looping() const;
    // The samples the next decode gives.
    std::uint32_t next_samples() const;

    // Appends `count` bytes at `address` that continue what the host holds; raises the guest
    // memory error when they are not mapped.
    void add_stream_data(const quorvex::GuestMemory& memory, std::uint32_t address,
                         std::uint32_t count);
    AtracStreamInfo stream_info() const;
    // Decodes frame `frame` into pcm (priming the decoder after a jump); whether real samples
    // came out.
    bool decode_frame(const quorvex::GuestMemory& memory, std::int64_t frame);
    // One "sceAtracDecodeData" step: up to one frame's samples written at `output` (0: none).
    AtracDecodeResult decode(quorvex::GuestMemory& memory, std::uint32_t output);
    void reset_play_position(const quorvex::GuestMemory& memory, std::int64_t sample,
                             std::uint32_t bytes_written);
};

// Reads and checks the file header at `buffer` and sets a context up for it (the decoder opened,
// the first read size bytes taken as stream data when streamed). Answers 0 or the error code
// with `detail` saying why.
std::uint32_t create_atrac_context(quorvex::GuestMemory& memory, std::uint32_t buffer,
                                   std::uint32_t read_size, std::uint32_t buffer_size, bool stream,
                                   AtracContext& context, std::string& detail);

}  // namespace varnel::audio
