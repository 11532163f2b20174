#pragma once
// The program-stream demultiplexer of the movie services: 2048-byte packs in, H.264 access
// units (cut at access-unit delimiters) and ATRAC3plus frames (cut at their frame headers) out,
// each with its 90 kHz time stamps.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace varnel::movie {

struct AccessUnit {
    std::vector<std::uint8_t> data;
    std::int64_t pts = -1;  // 90 kHz ticks; -1 when unknown
    std::int64_t dts = -1;
};

class PsmfDemuxer {
public:
    // A time stamp of a PES header, at the elementary-stream position where its payload began.
    struct Stamp {
        std::uint64_t offset = 0;
        std::int64_t pts = -1;
        std::int64_t dts = -1;
    };

    PsmfDemuxer() = default;

    // Parses one pack and cuts what became complete; false (nothing changed) for bytes that are
    // no pack.
    bool push_pack(std::span<const std::uint8_t> pack);
    // No more packs: the data after the last delimiter becomes the last video unit.
    void end_of_stream();
    void reset();

    std::optional<AccessUnit> pop_video();
    std::optional<AccessUnit> pop_audio();
    bool video_ready() const { return !video_units.empty(); }
    bool audio_ready() const { return !audio_units.empty(); }
    // Channel field of the last ATRAC3plus frame header.
    std::uint32_t audio_channels() const { return audio_channel_code; }
    // Frame size field of the last ATRAC3plus frame header, in bytes with its 8-byte header.
    std::uint64_t audio_frame_size() const { return audio_frame_bytes; }

private:
    void add_video(std::span<const std::uint8_t> payload, std::int64_t pts, std::int64_t dts);
    void add_audio(std::span<const std::uint8_t> payload, std::int64_t pts);
    void split_video();
    void split_audio();

    std::vector<std::uint8_t> video_es;
    std::uint64_t video_scan = 0;
    std::vector<std::uint64_t> video_starts;
    std::deque<Stamp> video_stamps;
    std::deque<AccessUnit> video_units;
    std::int64_t last_video_pts = -1;
    std::int64_t last_video_dts = -1;
    bool stream_ended = false;
    std::vector<std::uint8_t> audio_es;
    std::deque<Stamp> audio_stamps;
    std::deque<AccessUnit> audio_units;
    std::int64_t last_audio_pts = -1;
    std::uint64_t audio_frame_bytes = 0;
    std::uint32_t audio_channel_code = 0;
};

}  // namespace varnel::movie
