/*
 * Plays one ATRAC track: create_atrac_context parses the header and opens a decoder, then each
 * decode call maps the play position to a frame, the frame to a file offset, and writes stereo
 * samples to guest memory. A streamed track is decoded from host_data, a host copy that
 * add_stream_data fills from the guest's ring buffer and decode trims behind the play position;
 * other tracks are read from the guest buffer directly. stream_info tells where the next data
 * goes. The load and decode wrap counters make both positions comparable across loops.
 */
#include "audio/atrac_context.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/log_once.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace varnel::audio {
namespace {

// Clamps instead of cutting off the high bits: 0x100000005 becomes 0xFFFFFFFF, not 5.
std::uint32_t to_u32(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFF));
}

// Gives 0 where a plain unsigned subtraction would wrap: 3 minus 5 is 0.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a - std::min(a, b); }

}  // namespace

// Sample 0 lies skip_samples into the decoded stream. With 2048 samples a frame and a skip of
// 1000, sample 1500 is at 2500, in frame 1.
std::int64_t AtracContext::frame_of(std::int64_t sample) const {
    return (sample + header.skip_samples) / frame_samples();
}

// A negative frame counts as frame 0. With data at 100 and a block_align of 400, frame 3 starts at
// 1300.
std::uint64_t AtracContext::frame_offset(std::int64_t frame) const {
    return header.data_offset + std::uint64_t{header.block_align} *
                                    static_cast<std::uint64_t>(std::max<std::int64_t>(frame, 0));
}

std::uint64_t AtracContext::loop_offset() const {
    return frame_offset(frame_of(std::max<std::int64_t>(header.loop_start, 0)));
}

// Runs to the end of the file, not to the loop end, because that is where add_stream_data goes
// back to the loop frame.
std::uint64_t AtracContext::loop_length() const {
    return saturating_sub(header.file_size, loop_offset());
}

// File offset as if the loops were laid end to end. With a loop length of 4000, offset 1400 after
// one wrap counts as 5400.
std::uint64_t AtracContext::decode_position() const {
    return frame_offset(frame_of(next_sample)) + std::uint64_t{decode_wraps} * loop_length();
}

// Whole frames that fit behind the header; a rest too small for a frame is not used. A buffer of
// 1000 with data at 100 and frames of 400 holds 2.
std::uint32_t AtracContext::ring_frames() const {
    return saturating_sub(buffer_size, header.data_offset) / header.block_align;
}

// The header keeps its place and the frames behind it wrap. With data at 100 and two ring frames
// of 400, offset 1000 is 900 into the data, 100 bytes into frame 2, which falls on slot 0: buffer
// address plus 200.
std::uint64_t AtracContext::ring_address(std::uint64_t offset) const {
    if (offset < header.data_offset) return std::uint64_t{buffer_address} + offset;
    const std::uint64_t relative = offset - header.data_offset;
    // At least 1, so a buffer too small for a single frame does not cause a division by zero.
    const std::uint64_t frames = std::max<std::uint32_t>(ring_frames(), 1);
    return std::uint64_t{buffer_address} + header.data_offset +
           std::uint64_t{header.block_align} * ((relative / header.block_align) % frames) +
           relative % header.block_align;
}

// Whole frames loaded ahead of the decoder: loaded to 2500 and decoding at 1300 with frames of 400
// gives 3. A track that isn't streamed, or is loaded to its end without going back for a loop,
// gives 0xFFFFFFFF.
std::uint32_t AtracContext::remaining_frames() const {
    if (!streamed || load_offset >= header.file_size) return 0xFFFFFFFF;
    const std::uint64_t load_position = load_offset + std::uint64_t{load_wraps} * loop_length();
    const std::uint64_t decoded = decode_position();
    if (load_position <= decoded) return 0;
    return to_u32((load_position - decoded) / header.block_align);
}

// Also false once the position is past the loop end, so playback from there runs on to the end
// sample.
bool AtracContext::looping() const {
    return header.loop_start >= 0 && loops_left != 0 && header.loop_end >= next_sample;
}

// The limit is itself still played, hence the + 1 wherever samples are counted from it.
std::int64_t AtracContext::limit() const { return looping() ? header.loop_end : header.end_sample; }

// Must give the same count as the next decode call: up to the limit or the end of the frame,
// whichever is nearer.
std::uint32_t AtracContext::next_samples() const {
    if (next_sample > header.end_sample) return 0;
    const std::int64_t in_frame = (next_sample + header.skip_samples) % frame_samples();
    return static_cast<std::uint32_t>(
        std::min<std::int64_t>(limit() - next_sample + 1, frame_samples() - in_frame));
}

void AtracContext::add_stream_data(const quorvex::GuestMemory& memory, std::uint32_t address,
                                   std::uint32_t count) {
    // After a load wrap the loop's bytes are still in host_data from the first pass, so the copy
    // is skipped and only the load position moves on.
    if (load_offset >= buffered_end) {
        // Checked before the copy grows: a crafted count must not allocate past guest memory.
        if (!memory.contains(address, count))
            throw quorvex::Error("Guest memory access outside PSP RAM/EDRAM at " +
                                 quorvex::hex32(address));
        // host_base is the file offset of the first byte in host_data, so it is set anew whenever
        // the copy starts from empty.
        if (host_data.empty()) host_base = buffered_end;
        const std::size_t old_size = host_data.size();
        host_data.resize(old_size + count);
        memory.copy_out(address, std::span(host_data).subspan(old_size));
        buffered_end = to_u32(std::uint64_t{buffered_end} + count);
    }
    load_offset = to_u32(std::uint64_t{load_offset} + count);
    if (load_offset >= header.file_size && header.loop_start >= 0 && loops_left != 0) {
        ++load_wraps;
        load_offset = to_u32(loop_offset());
    }
}

// Returns the guest address for the next bytes, how many may be written there, and the file offset
// to take them from.
AtracStreamInfo AtracContext::stream_info() const {
    if (!streamed) return {buffer_address, 0, header.file_size};
    const std::uint32_t frames = ring_frames();
    if (frames == 0) return {buffer_address, 0, load_offset};
    const std::uint64_t p = std::max(load_offset, header.data_offset);
    const std::uint64_t ring_bytes = std::uint64_t{header.block_align} * frames;
    const std::uint64_t loaded = p + std::uint64_t{load_wraps} * loop_length();
    // Loaded but not yet decoded bytes; the min keeps this at 0 when decoding has run past the
    // loaded data.
    const std::uint64_t ahead = loaded - std::min(decode_position(), loaded);
    const std::uint64_t free = ahead < ring_bytes ? ring_bytes - ahead : 0;
    const std::uint64_t to_ring_end = ring_bytes - (p - header.data_offset) % ring_bytes;
    // One write must not cross the ring's end. With data at 100, a ring of 800, p at 700 and
    // decoding at 500, 600 bytes are free but 200 remain to the end, so 200 is the answer.
    const std::uint64_t writable =
        std::min({saturating_sub(header.file_size, p), free, to_ring_end});
    return {static_cast<std::uint32_t>(ring_address(p)), to_u32(writable), to_u32(p)};
}

namespace {

// The compressed bytes of frame `frame`, or nothing when they are not at hand.
std::optional<std::span<const std::uint8_t>> frame_bytes(const AtracContext& context,
                                                         const quorvex::GuestMemory& memory,
                                                         std::int64_t frame,
                                                         std::vector<std::uint8_t>& scratch) {
    const std::uint64_t offset = context.frame_offset(frame);
    const std::uint64_t end = offset + context.header.block_align;
    if (context.streamed) {
        // The whole frame must lie in the host copy; a partly loaded frame counts as not there.
        if (offset < context.host_base || end > context.host_base + context.host_data.size())
            return std::nullopt;
        return std::span(context.host_data)
            .subspan(offset - context.host_base, context.header.block_align);
    }
    const std::uint64_t available = std::min<std::uint64_t>(
        std::uint64_t{context.header.data_offset} + context.header.data_size, context.buffer_size);
    if (end > available) return std::nullopt;
    const std::uint32_t address = context.buffer_address + static_cast<std::uint32_t>(offset);
    // Without a direct host pointer the frame is copied to scratch, and the returned span is then
    // valid only until scratch is used again.
    if (const std::uint8_t* host = memory.raw_pointer(address, context.header.block_align))
        return std::span(host, context.header.block_align);
    scratch.resize(context.header.block_align);
    memory.copy_out(address, scratch);
    return std::span<const std::uint8_t>(scratch);
}

}  // namespace

// Keeps the last frame, so calls that start in mid-frame don't decode it twice. A failed frame is
// cached as well, as silence.
bool AtracContext::decode_frame(const quorvex::GuestMemory& memory, std::int64_t frame) {
    if (frame == cached_frame) return cached_decoded;
    const std::size_t values = 2 * std::size_t{frame_samples()};
    pcm.assign(values, 0);
    std::vector<std::uint8_t> scratch;
    if (frame != decoder_next_frame) {
        // Only to rebuild the decoder's overlap: their samples are overwritten below.
        decoder.reset();
        // A jump to frame 10 feeds frames 8 and 9 first, a jump to frame 1 just frame 0.
        for (std::int64_t g = std::max<std::int64_t>(frame - 2, 0); g < frame; ++g)
            if (const auto bytes = frame_bytes(*this, memory, g, scratch))
                decoder.decode(*bytes, pcm);
    }
    bool decoded = false;
    if (const auto bytes = frame_bytes(*this, memory, frame, scratch))
        decoded = decoder.decode(*bytes, pcm) > 0;
    // The frames fed above may have left their samples in pcm, which must not be heard in place of
    // the missing one.
    if (!decoded) std::fill(pcm.begin(), pcm.end(), std::int16_t{0});
    // Set after a failure too, so the next frame counts as in sequence and the decoder isn't
    // reset.
    decoder_next_frame = frame + 1;
    cached_frame = frame;
    cached_decoded = decoded;
    return decoded;
}

AtracDecodeResult AtracContext::decode(quorvex::GuestMemory& memory, std::uint32_t output) {
    AtracDecodeResult result;
    if (next_sample > header.end_sample) {
        result.error = atrac_error::kAllDecoded;
        result.finished = true;
        return result;
    }
    // Both are read before next_sample moves: once it is past the loop end, looping() would be
    // false and the jump back would be missed.
    const bool loop = looping();
    const std::int64_t last = limit();
    const std::int64_t s = next_sample + header.skip_samples;
    const std::int64_t in_frame = s % frame_samples();
    const auto count = static_cast<std::uint32_t>(
        std::min<std::int64_t>(last - next_sample + 1, frame_samples() - in_frame));
    const bool decoded = decode_frame(memory, s / frame_samples());
    if (!decoded && streamed)
        log_once("atrac-underrun",
                 "[atrac] a streamed track was decoded past the data the game had added; that "
                 "frame is silent");
    const std::uint64_t bytes = std::uint64_t{count} * 4;
    // With no usable output address nothing is written, but the position still advances.
    if (output != 0 && memory.contains(output, bytes)) {
        const std::int16_t* source = pcm.data() + 2 * in_frame;
        if (std::uint8_t* host = memory.raw_pointer(output, bytes)) {
            std::memcpy(host, source, bytes);  // the host is little-endian like the guest
        } else {
            for (std::uint32_t i = 0; i < 2 * count; ++i)
                memory.store16(output + 2 * i, static_cast<std::uint16_t>(source[i]));
        }
    }
    result.at = next_sample;
    result.count = count;
    result.silent = !decoded;
    next_sample += count;
    if (next_sample > last && loop) {
        next_sample = header.loop_start;
        ++decode_wraps;
        // A negative count is left as it is, so such a loop repeats without end.
        if (loops_left > 0) --loops_left;
    }
    if (streamed) {
        // Two frames stay behind the play position because decode_frame may need them to rebuild
        // the overlap. A track with a loop also keeps everything from two frames before the loop,
        // since later passes are not copied again.
        const std::uint64_t behind = 2 * std::uint64_t{header.block_align};
        std::uint64_t keep = saturating_sub(frame_offset(frame_of(next_sample)), behind);
        if (header.loop_start >= 0) keep = std::min(keep, saturating_sub(loop_offset(), behind));
        if (host_base < keep) {
            const std::size_t drop = std::min<std::uint64_t>(host_data.size(), keep - host_base);
            host_data.erase(host_data.begin(),
                            host_data.begin() + static_cast<std::ptrdiff_t>(drop));
            host_base += static_cast<std::uint32_t>(drop);
        }
    }
    // Already true for the call that plays the last sample; the call after it gets kAllDecoded.
    result.finished = next_sample > header.end_sample;
    return result;
}

// A track that isn't streamed just gets the new position, as decode_frame notices the jump itself.
// A streamed one drops its host copy and refills it from the ring at the frame that holds the
// sample.
void AtracContext::reset_play_position(const quorvex::GuestMemory& memory, std::int64_t sample,
                                       std::uint32_t bytes_written) {
    if (streamed) {
        const std::uint64_t offset = frame_offset(frame_of(sample));
        host_data.clear();
        // Both must be equal, or add_stream_data would take the bytes as already held and skip the
        // copy.
        buffered_end = load_offset = to_u32(offset);
        load_wraps = decode_wraps = 0;
        // Only what the game can have written there: up to the end of the ring and the file.
        const std::uint64_t address = ring_address(offset);
        const std::uint64_t ring_end = std::uint64_t{buffer_address} + header.data_offset +
                                       std::uint64_t{header.block_align} * ring_frames();
        const std::uint64_t count =
            std::min({std::uint64_t{buffer_size}, std::uint64_t{bytes_written},
                      saturating_sub(ring_end, address), saturating_sub(header.file_size, offset)});
        add_stream_data(memory, static_cast<std::uint32_t>(address),
                        static_cast<std::uint32_t>(count));
        // Matches no real frame, so the next decode uses neither old samples nor old decoder
        // state.
        cached_frame = decoder_next_frame = -1;
    }
    next_sample = sample;
}

// Returns 0 or an atrac_error value and describes the outcome in detail either way. On an error
// the header in context may already have been overwritten.
std::uint32_t create_atrac_context(quorvex::GuestMemory& memory, std::uint32_t buffer,
                                   std::uint32_t read_size, std::uint32_t buffer_size, bool stream,
                                   AtracContext& context, std::string& detail) {
    if (read_size > buffer_size) {
        detail = "read size past the buffer";
        return atrac_error::kSizeTooSmall;
    }
    std::vector<std::uint8_t> bytes(std::min(read_size, kAtracHeaderLimit));
    memory.copy_out(buffer, bytes);
    if (const std::uint32_t error = parse_atrac_header(bytes, context.header)) {
        detail = "bad header";
        return error;
    }
    const AtracHeader& header = context.header;
    // A file larger than its buffer is streamed even if the caller did not ask for it.
    context.streamed = stream || buffer_size < header.file_size;
    context.decoder = atrac_backend().make_decoder();
    if (!context.decoder.open(header.codec, header.channels, header.block_align,
                              header.extradata)) {
        detail = "decoder refused the stream";
        return atrac_error::kBadCodecSetup;
    }
    context.decoder_codec = header.codec;
    context.has_data = true;
    context.buffer_address = buffer;
    context.buffer_size = buffer_size;
    if (context.streamed) context.add_stream_data(memory, buffer, read_size);
    detail = "file=" + std::to_string(header.file_size) +
             " align=" + std::to_string(header.block_align) +
             " channels=" + std::to_string(header.channels) +
             " end=" + std::to_string(header.end_sample) +
             " loop=" + std::to_string(header.loop_start) + ".." + std::to_string(header.loop_end) +
             " skip=" + std::to_string(header.skip_samples);
    if (context.streamed)
        detail += " streamed, " + std::to_string(read_size) + " of it in a buffer of " +
                  std::to_string(buffer_size);
    return 0;
}

}  // namespace varnel::audio
