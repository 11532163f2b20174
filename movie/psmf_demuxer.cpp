/*
 * Turns program-stream packs into timed video units and audio frames. push_pack appends the
 * payloads of a pack's video and audio packets to one byte buffer per kind and queues their time
 * stamps by buffer position; split_video and split_audio then cut complete pieces off the front,
 * match stamps to them and queue them for popping. Stamp and start-code positions count from the
 * buffer's current front, so a cut has to shift them together. A video unit ends where the next
 * one starts, which is why the last one needs end_of_stream.
 */
#include "movie/psmf_demuxer.h"

#include <algorithm>

namespace varnel::movie {
namespace {

constexpr std::size_t kPackHeaderSize = 14;
constexpr std::uint8_t kVideoStream = 0xE0;
constexpr std::uint8_t kPrivateStream1 = 0xBD;
constexpr std::uint8_t kAtracSubstream = 0x00;
constexpr std::size_t kSubstreamHeaderSize = 4;
constexpr std::size_t kAtracHeaderSize = 8;
constexpr std::uint8_t kAccessUnitDelimiter = 9;
// One frame at 29.97 frames per second, and one 2048-sample ATRAC3plus frame at 44100 Hz
// (rounded down), in 90 kHz ticks: the stamps of units whose PES carried none.
constexpr std::int64_t kVideoFrameTicks = 3003;
constexpr std::int64_t kAudioFrameTicks = 4179;

// The 33-bit MPEG time stamp of five bytes.
std::int64_t read_stamp(const std::uint8_t* b) {
    // The 33 bits lie in groups of 3, 15 and 15 with a marker bit after each, which the shifts
    // drop. The bytes 21 00 05 BF 21 (hex) give 2 << 15 | 191 << 7 | 16 = 90000, one second.
    return static_cast<std::int64_t>(((std::uint64_t{b[0]} >> 1) & 7) << 30 |
                                     std::uint64_t{b[1]} << 22 | (std::uint64_t{b[2]} >> 1) << 15 |
                                     std::uint64_t{b[3]} << 7 | std::uint64_t{b[4]} >> 1);
}

bool is_start_code_prefix(const std::uint8_t* b) { return b[0] == 0 && b[1] == 0 && b[2] == 1; }

bool is_atrac_sync(const std::uint8_t* b) { return b[0] == 0x0F && b[1] == 0xD0; }

// Takes the stamps lying at or before `position`; the last one taken is the unit's.
std::optional<PsmfDemuxer::Stamp> take_stamps(std::deque<PsmfDemuxer::Stamp>& stamps,
                                              std::uint64_t position) {
    std::optional<PsmfDemuxer::Stamp> taken;
    // Offsets never fall along the queue, so the loop can stop at the first stamp beyond the
    // position. Stamps passed over on the way are dropped.
    while (!stamps.empty() && stamps.front().offset <= position) {
        taken = stamps.front();
        stamps.pop_front();
    }
    return taken;
}

// The stamps' offsets after the first `consumed` bytes of their buffer are gone.
void shift_stamps(std::deque<PsmfDemuxer::Stamp>& stamps, std::uint64_t consumed) {
    // A stamp left inside the removed bytes was not used by the units cut there, so it moves to 0
    // and goes to the next one. With 5000 bytes consumed, offset 4200 becomes 0 and 6100 becomes
    // 1100.
    for (PsmfDemuxer::Stamp& stamp : stamps)
        stamp.offset = stamp.offset <= consumed ? 0 : stamp.offset - consumed;
}

template <typename Queue>
std::optional<AccessUnit> pop_front(Queue& queue) {
    if (queue.empty()) return std::nullopt;
    AccessUnit unit = std::move(queue.front());
    queue.pop_front();
    return unit;
}

}  // namespace

bool PsmfDemuxer::push_pack(std::span<const std::uint8_t> pack) {
    const std::size_t size = pack.size();
    if (size < kPackHeaderSize || !is_start_code_prefix(pack.data()) || pack[3] != 0xBA)
        return false;
    std::size_t pos = kPackHeaderSize + (pack[13] & 7);
    while (pos + 6 <= size) {
        const std::uint8_t* packet = pack.data() + pos;
        if (!is_start_code_prefix(packet)) break;
        const std::uint8_t id = packet[3];
        const std::size_t end = pos + 6 + (std::size_t{packet[4]} << 8 | packet[5]);
        // A packet claiming more bytes than the pack holds is read up to the pack's end; the next
        // position then lies past it and the loop ends.
        const std::size_t clip = std::min(end, size);
        const std::size_t next = end;
        if ((id != kVideoStream && id != kPrivateStream1) || clip < pos + 9) {
            pos = next;
            continue;
        }
        const std::size_t payload = pos + 9 + packet[8];
        if (payload > clip) {
            pos = next;
            continue;
        }
        // The stamp's five bytes start at 9, so 14 bytes must be there; a decoding stamp follows
        // in the next five. Without one the value stays -1.
        const std::int64_t pts =
            (packet[7] & 0x80) != 0 && clip >= pos + 14 ? read_stamp(packet + 9) : -1;
        const std::int64_t dts =
            (packet[7] & 0x40) != 0 && clip >= pos + 19 ? read_stamp(packet + 14) : -1;
        const std::span<const std::uint8_t> bytes = pack.subspan(payload, clip - payload);
        if (id == kVideoStream) {
            add_video(bytes, pts, dts);
        } else if (bytes.size() > kSubstreamHeaderSize && bytes[0] == kAtracSubstream) {
            // The four sub-stream header bytes would otherwise land between two parts of an ATRAC
            // frame.
            add_audio(bytes.subspan(kSubstreamHeaderSize), pts);
        }
        pos = next;
    }
    split_video();
    split_audio();
    return true;
}

void PsmfDemuxer::end_of_stream() {
    stream_ended = true;
    split_video();
}

void PsmfDemuxer::reset() { *this = PsmfDemuxer(); }

std::optional<AccessUnit> PsmfDemuxer::pop_video() { return pop_front(video_units); }

std::optional<AccessUnit> PsmfDemuxer::pop_audio() { return pop_front(audio_units); }

void PsmfDemuxer::add_video(std::span<const std::uint8_t> payload, std::int64_t pts,
                            std::int64_t dts) {
    // Must come before the insert: the size is the position at which this payload will begin. A
    // missing decoding stamp is taken as equal to the presentation stamp.
    if (pts >= 0) video_stamps.push_back({video_es.size(), pts, dts >= 0 ? dts : pts});
    video_es.insert(video_es.end(), payload.begin(), payload.end());
}

void PsmfDemuxer::add_audio(std::span<const std::uint8_t> payload, std::int64_t pts) {
    if (pts >= 0) audio_stamps.push_back({audio_es.size(), pts, pts});
    audio_es.insert(audio_es.end(), payload.begin(), payload.end());
}

void PsmfDemuxer::split_video() {
    const std::uint64_t size = video_es.size();
    const std::uint8_t* es = video_es.data();
    for (std::uint64_t p = video_scan; p + 3 < size;) {
        if (is_start_code_prefix(es + p) && (es[p + 3] & 0x1F) == kAccessUnitDelimiter) {
            // A four-byte start code begins one byte earlier.
            video_starts.push_back(p > 0 && es[p - 1] == 0 ? p - 1 : p);
            p += 4;
        } else {
            ++p;
        }
    }
    // The last three bytes are searched again, so a start code split across packs is found.
    video_scan = size >= 3 ? size - 3 : 0;

    std::size_t cut = 0;  // units cut, from the front of video_starts
    std::uint64_t consumed = 0;
    // Positions stay valid through this loop because the consumed bytes are erased once, after it.
    for (; cut < video_starts.size(); ++cut) {
        const std::uint64_t start = video_starts[cut];
        std::uint64_t end = 0;
        if (cut + 1 < video_starts.size()) {
            end = video_starts[cut + 1];
        } else if (stream_ended) {
            end = size;
        } else {
            break;
        }
        AccessUnit unit;
        unit.data.assign(video_es.begin() + static_cast<std::ptrdiff_t>(start),
                         video_es.begin() + static_cast<std::ptrdiff_t>(end));
        if (const std::optional<Stamp> stamp = take_stamps(video_stamps, start)) {
            unit.pts = stamp->pts;
            unit.dts = stamp->dts;
        } else if (last_video_pts >= 0) {
            unit.pts = last_video_pts + kVideoFrameTicks;
            unit.dts = last_video_dts + kVideoFrameTicks;
        }
        last_video_pts = unit.pts;
        last_video_dts = unit.dts;
        video_units.push_back(std::move(unit));
        consumed = end;
    }
    if (cut == 0) return;
    // Bytes ahead of the first delimiter go too, without having been part of a unit. The starts
    // left over lie at or after the consumed bytes, so the subtraction below cannot wrap.
    video_es.erase(video_es.begin(), video_es.begin() + static_cast<std::ptrdiff_t>(consumed));
    video_starts.erase(video_starts.begin(),
                       video_starts.begin() + static_cast<std::ptrdiff_t>(cut));
    for (std::uint64_t& start : video_starts) start -= consumed;
    shift_stamps(video_stamps, consumed);
    video_scan = video_scan > consumed ? video_scan - consumed : 0;
}

void PsmfDemuxer::split_audio() {
    const std::uint64_t size = audio_es.size();
    if (size < kAtracHeaderSize) return;
    const std::uint8_t* es = audio_es.data();
    std::uint64_t i = 0;
    while (i + kAtracHeaderSize <= size) {
        if (!is_atrac_sync(es + i)) {
            ++i;
            continue;
        }
        // The low ten bits hold the payload size in 8-byte steps, less one: the bytes 28 5C (hex)
        // after the sync give 92 * 8 + 8 = 744, a frame of 752 with its header, and channel code
        // 2.
        const std::uint64_t payload = (std::uint64_t{es[i + 2]} << 8 | es[i + 3]) % 0x400 * 8 + 8;
        const std::uint64_t frame = payload + kAtracHeaderSize;
        if (i + frame > size) break;  // the rest of the frame comes with a later pack
        audio_frame_bytes = frame;
        audio_channel_code = (es[i + 2] >> 2) & 7;
        AccessUnit unit;
        unit.data.assign(es + i + kAtracHeaderSize, es + i + frame);
        if (const std::optional<Stamp> stamp = take_stamps(audio_stamps, i)) {
            unit.pts = stamp->pts;
        } else if (last_audio_pts >= 0) {
            unit.pts = last_audio_pts + kAudioFrameTicks;
        }
        unit.dts = unit.pts;
        last_audio_pts = unit.pts;
        audio_units.push_back(std::move(unit));
        i += frame;
    }
    if (i == 0) return;
    // Up to seven bytes too short for a header, or a frame still incomplete, stay in the buffer
    // for the next pack.
    audio_es.erase(audio_es.begin(), audio_es.begin() + static_cast<std::ptrdiff_t>(i));
    shift_stamps(audio_stamps, i);
}

}  // namespace varnel::movie
