/*
 * Serves the game's ATRAC calls by mapping ids to the AtracContext objects that AtracState owns.
 * The set-data functions share create(), which builds and checks a context before it enters a
 * slot; later calls look it up by id, act on it and hand values back through guest words that may
 * be left out. Handlers that need a loaded file take the context itself and are wrapped by
 * OnLoaded, which does the lookup and the error answer. The low-level pair works on ids without a
 * file and drives the context's decoder directly. register_atrac binds the whole table, or nothing
 * when no decoder is available.
 */
#include "audio/atrac_service.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "audio/atrac_backend.h"
#include "audio/atrac_context.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

using audio::AtracCodec;
using audio::AtracContext;
using quorvex::AllegrexContext;
using quorvex::hex32;
namespace error = audio::atrac_error;

constexpr std::string_view kModule = "sceAtrac3plus";
constexpr std::uint32_t kSlots = 6;
// The one codec type that means ATRAC3; get_atrac_id and low_level_init_decoder take every other
// value as ATRAC3plus.
constexpr std::uint32_t kLowCodecAtrac3 = 0x1001;

// The id pool has six slots: an ATRAC3plus id takes two, an ATRAC3 id one. Ids count from 0,
// the ATRAC3plus ones first; a run starts with two of each.
constexpr std::uint32_t kPlusSlots = 2;
constexpr std::uint32_t kStartPlusIds = 2;
constexpr std::uint32_t kStartAtrac3Ids = 2;

// The ATRAC service's part: the context of each ID and how the pool is divided.
struct AtracState : RunPart {
    // Indexed by id, not by pool slot: an ATRAC3plus id fills one entry here though it costs two
    // slots of the pool. Null means the id is free. id_count never exceeds kSlots, so each id
    // handed out fits the array.
    std::array<std::unique_ptr<AtracContext>, kSlots> slots;
    std::uint32_t plus_ids = kStartPlusIds;                    // ids 0 to plus_ids - 1
    std::uint32_t id_count = kStartPlusIds + kStartAtrac3Ids;  // ATRAC3 ids after those

    // Takes any value the game passes: an id past the array gives null just like a free one, and
    // bad_id then tells the two apart.
    AtracContext* slot_context(std::uint32_t id) const {
        return id < kSlots ? slots[id].get() : nullptr;
    }
    // An id from get_atrac_id has a context but no file, and its header holds only defaults, so
    // calls that work from the header look their id up here.
    AtracContext* loaded_context(std::uint32_t id) const {
        AtracContext* context = slot_context(id);
        return context != nullptr && context->has_data ? context : nullptr;
    }
    // The lowest free id of the kind, or -1.
    std::int32_t free_slot(bool plus) const {
        // With the starting division an ATRAC3plus search covers ids 0 and 1 and an ATRAC3 search
        // ids 2 and 3. Entries from id_count on are not handed out.
        for (std::uint32_t i = plus ? 0 : plus_ids; i < (plus ? plus_ids : id_count); ++i)
            if (!slots[i]) return static_cast<std::int32_t>(i);
        return -1;
    }
    bool any_allocated() const {
        return std::any_of(slots.begin(), slots.end(), [](const auto& slot) { return !!slot; });
    }
};

// The parameters of "sceAtracLowLevelInitDecoder", little-endian words.
struct AtracLowLevelParams {
    // The field order is the guest's layout, with the words at offsets 0, 4 and 8;
    // low_level_init_decoder checks these 12 bytes before loading them.
    std::uint32_t channels;
    std::uint32_t out_channels;
    std::uint32_t frame_size;
};

// What "sceAtracGetBufferInfoForResetting" fills in, little-endian words.
struct AtracResetBufferInfo {
    // Stored to the guest in one piece, so the order and the size of 32 bytes must stay as they
    // are.
    std::uint32_t write_address;
    std::uint32_t writable;
    std::uint32_t minimum;
    std::uint32_t file_offset;
    std::uint32_t second_address;
    std::uint32_t second_writable;
    std::uint32_t second_minimum;
    std::uint32_t second_file_offset;
};

using Word = CheckedPtr<std::uint32_t>;

bool trace_atrac() {
    // The environment is read once, on the first call; a later change has no effect.
    static const bool on = env_set("TRACE_ATRAC");
    return on;
}

// A call's result and what its trace line adds.
using AtracAnswer = HleAnswer;
// The trace line shows the first four argument words whatever the function takes.
inline constexpr char kAtracTag[] = "[atrac]";
constexpr unsigned kAtracShown = 4;

// A write to a guest word the game may leave out (0).
void put(Word word, std::uint32_t value) {
    if (word) word.store(value);
}

constexpr std::uint32_t kIllegalAddress = 0x800200D3;

// For use after a failed lookup: 6 and up are no ids at all, while 0 to 5 without a usable context
// answer that there is no data.
std::uint32_t bad_id(std::uint32_t id) { return id >= kSlots ? error::kBadId : error::kNoData; }

// The set-data functions: a new context for `id` (or the first free slot when negative).
AtracAnswer create(quorvex::GuestMemory& memory, AtracState& atrac, std::int32_t id,
                   std::uint32_t buffer, std::uint32_t read_size, std::uint32_t buffer_size,
                   bool stream) {
    AtracAnswer answer;
    // Checked first, as the header is read from this range.
    if (!memory.contains(buffer, read_size))
        return {kIllegalAddress, "buffer outside guest memory"};
    // Built apart from the slots, so that a file that is refused leaves the id's earlier context
    // as it was.
    auto context = std::make_unique<AtracContext>();
    if (const std::uint32_t failure = audio::create_atrac_context(
            memory, buffer, read_size, buffer_size, stream, *context, answer.detail)) {
        answer.result = failure;
        return answer;
    }
    // The kind of id depends on the codec, which is known only after the header has been parsed. A
    // bad file therefore reports its own error even when no id is free.
    if (id < 0) id = atrac.free_slot(context->header.codec == AtracCodec::atrac3plus);
    if (id < 0) return {error::kNoFreeId, {}};
    // Replaces and destroys any context the id had, along with its decoder and play position.
    atrac.slots[static_cast<std::uint32_t>(id)] = std::move(context);
    answer.result = static_cast<std::uint32_t>(id);
    return answer;
}

AtracAnswer set_data_and_get_id(quorvex::GuestMemory& memory, AtracState& atrac,
                                std::uint32_t buffer, std::uint32_t size) {
    // The whole file is in the buffer, so the read size and the buffer size are the same.
    return create(memory, atrac, -1, buffer, size, size, false);
}

AtracAnswer set_halfway_buffer_and_get_id(quorvex::GuestMemory& memory, AtracState& atrac,
                                          std::uint32_t buffer, std::uint32_t read_size,
                                          std::uint32_t buffer_size) {
    return create(memory, atrac, -1, buffer, read_size, buffer_size, true);
}

AtracAnswer set_data(quorvex::GuestMemory& memory, AtracState& atrac, std::uint32_t id,
                     std::uint32_t buffer, std::uint32_t size) {
    // The id must already be allocated. This also keeps it below kSlots, so the cast below cannot
    // turn negative and make create() search for a free slot.
    if (atrac.slot_context(id) == nullptr) return {bad_id(id), {}};
    AtracAnswer answer =
        create(memory, atrac, static_cast<std::int32_t>(id), buffer, size, size, false);
    // create() answers with the id, but this call reports plain success as 0. Error codes lie far
    // above kSlots and pass through unchanged.
    if (answer.result < kSlots) answer.result = 0;
    return answer;
}

AtracAnswer get_atrac_id(AtracState& atrac, std::uint32_t codec_type) {
    // There is no file to tell the codec, so the codec type alone decides which range of ids is
    // searched.
    const std::int32_t id = atrac.free_slot(codec_type != kLowCodecAtrac3);
    if (id < 0) return {error::kNoFreeId, {}};
    auto context = std::make_unique<AtracContext>();
    context->low_codec_type = codec_type;
    atrac.slots[static_cast<std::uint32_t>(id)] = std::move(context);
    return {static_cast<std::uint32_t>(id), {}};
}

AtracAnswer release_atrac_id(AtracState& atrac, std::uint32_t id) {
    if (atrac.slot_context(id) == nullptr) return {bad_id(id), {}};
    // Destroys the context and frees the id for the next search; the division of the pool stays
    // the same.
    atrac.slots[id].reset();
    return {};
}

constexpr std::uint32_t kReinitWhileAllocated = 0x80000021;
constexpr std::uint32_t kReinitDoesNotFit = 0x80000022;

// Divides the pool again: as many ATRAC3plus ids as asked and fit, then as many ATRAC3 ids as
// fit in the slots left; a request that does not fit all is refused after the division. A
// negative count asks for none. The call gives up the CPU.
AtracAnswer reinit(AtracState& atrac, std::int32_t atrac3_count, std::int32_t plus_count) {
    // Moving plus_ids while contexts exist would shift ids from one kind to the other under the
    // game.
    if (atrac.any_allocated()) return {kReinitWhileAllocated, "an id is allocated"};
    const std::uint32_t atrac3 = static_cast<std::uint32_t>(std::max(atrac3_count, 0));
    const std::uint32_t plus = static_cast<std::uint32_t>(std::max(plus_count, 0));
    // Asking for 2 ATRAC3plus and 3 ATRAC3 ids gives plus_ids 2, leaves 2 slots and so id_count 4.
    // The request needs 2 * 2 + 3 = 7 slots, so it is answered with kReinitDoesNotFit, yet ids 0
    // to 3 are usable.
    atrac.plus_ids = std::min(plus, kSlots / kPlusSlots);
    const std::uint32_t left = kSlots - kPlusSlots * atrac.plus_ids;
    atrac.id_count = atrac.plus_ids + std::min(atrac3, left);
    // 64 bits, since two counts near 0x7FFFFFFF would wrap in 32 and seem to fit.
    const bool fits = std::uint64_t{kPlusSlots} * plus + atrac3 <= kSlots;
    return {fits ? 0 : kReinitDoesNotFit, {}, true};
}

AtracAnswer decode_data(quorvex::GuestMemory& memory, AtracState& atrac, std::uint32_t id,
                        std::uint32_t output, Word samples, Word finished, Word remain) {
    AtracContext* context = atrac.loaded_context(id);
    if (context == nullptr) return {bad_id(id), {}};
    // Written before decoding so that a failed call still reports the frames left; a successful
    // one overwrites it below with the count after this frame.
    put(remain, context->remaining_frames());
    const audio::AtracDecodeResult result = context->decode(memory, output);
    if (result.error != 0) {
        // On an error the game sees no samples and the finished flag set, so a loop that watches
        // only these words ends too.
        put(samples, 0);
        put(finished, 1);
        return {result.error, {}};
    }
    put(samples, result.count);
    put(finished, result.finished ? 1 : 0);
    put(remain, context->remaining_frames());
    AtracAnswer answer;
    // The text is put together only when tracing, as this call comes once for each frame played.
    if (trace_atrac()) {
        answer.detail = "at=" + std::to_string(result.at) +
                        " count=" + std::to_string(result.count) +
                        " next=" + std::to_string(context->next_sample);
        if (result.silent) answer.detail += " (silent)";
        if (result.finished) answer.detail += " end";
    }
    return answer;
}

// The functions that work on a loaded ID only, called with its context.
AtracAnswer get_remain_frame(AtracContext& context, Word remain_frames) {
    const std::uint32_t remain = context.remaining_frames();
    put(remain_frames, remain);
    // Shown as signed, so the 0xFFFFFFFF of a fully loaded file reads as remain=-1.
    return {0, "remain=" + std::to_string(static_cast<std::int32_t>(remain))};
}

AtracAnswer get_sound_sample(AtracContext& context, Word end_sample, Word loop_start,
                             Word loop_end) {
    put(end_sample, static_cast<std::uint32_t>(context.header.end_sample));
    // A file without a loop has -1 in both loop fields, which the game reads as 0xFFFFFFFF.
    put(loop_start, static_cast<std::uint32_t>(context.header.loop_start));
    put(loop_end, static_cast<std::uint32_t>(context.header.loop_end));
    return {};
}

AtracAnswer get_bitrate(AtracContext& context, Word bitrate) {
    // Bytes per frame times 8 bits times 44100, over 1000; the shifts below then divide by the
    // samples in a frame. ATRAC3 rounds to the nearest whole number: 192 bytes give 67737, and
    // (67737 + 511) >> 10 is 66. ATRAC3plus rounds to a multiple of 16: 372 bytes give 131241,
    // shifted to 64, and (64 + 8) with the low four bits cleared is 64.
    const std::uint32_t x = context.header.block_align * 352800u / 1000u;
    const std::uint32_t kbps = context.header.codec == AtracCodec::atrac3
                                   ? (x + 511) >> 10
                                   : ((x >> 11) + 8) & ~std::uint32_t{0xF};
    // Unlike the words written with put(), this one is required.
    if (bitrate.null()) return {kIllegalAddress, {}};
    bitrate.store(kbps);
    return {0, "kbps=" + std::to_string(kbps)};
}

AtracAnswer set_loop_num(AtracContext& context, std::int32_t count) {
    if (context.header.loop_start < 0) return {error::kNoLoop, {}};
    context.loops_left = count;
    // Once the file has been loaded to its end, a new loop count means that more bytes will be
    // needed: loading goes on from the loop's file offset and load_wraps counts the extra pass.
    // While loading is still short of the end, load_offset stays put.
    if (context.streamed && context.load_offset >= context.header.file_size && count != 0) {
        context.load_offset = static_cast<std::uint32_t>(context.loop_offset());
        ++context.load_wraps;
    }
    return {};
}

AtracAnswer get_loop_status(AtracContext& context, Word loops, Word looping) {
    put(loops, static_cast<std::uint32_t>(context.loops_left));
    // Any count but 0 reads as looping, negative ones included, provided that the file has a loop.
    put(looping, context.header.loop_start >= 0 && context.loops_left != 0 ? 1 : 0);
    return {};
}

AtracAnswer get_next_decode_position(AtracContext& context, Word position) {
    // next_sample may stand one past the end sample; from there on the position word is left
    // untouched.
    if (context.next_sample > context.header.end_sample) return {error::kAllDecoded, {}};
    put(position, static_cast<std::uint32_t>(context.next_sample));
    return {0, "position=" + std::to_string(context.next_sample)};
}

AtracAnswer get_stream_data_info(AtracContext& context, Word write_address, Word writable,
                                 Word file_offset) {
    const audio::AtracStreamInfo info = context.stream_info();
    put(write_address, info.write_address);
    put(writable, info.writable);
    put(file_offset, info.file_offset);
    return {0, "write=" + hex32(info.write_address) + " bytes=" + std::to_string(info.writable) +
                   " from=" + std::to_string(info.file_offset)};
}

constexpr std::uint32_t kAllBuffered = 0x80630009;
constexpr std::uint32_t kMoreThanWritable = 0x80630018;

// Any ID without data is refused as a bad ID here, unlike the other calls on a loaded ID.
AtracAnswer add_stream_data(AtracState& atrac, quorvex::GuestMemory& memory, std::uint32_t id,
                            std::uint32_t bytes) {
    AtracContext* loaded = atrac.loaded_context(id);
    if (loaded == nullptr) return {error::kBadId, {}};
    AtracContext& context = *loaded;
    if (!context.streamed) return {kAllBuffered, "not streamed"};
    // Taken before the bytes are added, because it holds the address the game was told to write
    // to; adding them moves the load position on.
    const audio::AtracStreamInfo info = context.stream_info();
    // This test comes before the one for a full buffer, so with no room left 1 byte answers
    // kMoreThanWritable and 0 bytes answer kAllBuffered.
    if (bytes > info.writable)
        return {kMoreThanWritable,
                "more than the " + std::to_string(info.writable) + " bytes there was room for"};
    if (info.writable == 0) return {kAllBuffered, "the buffer is full"};
    context.add_stream_data(memory, info.write_address, bytes);
    return {0, "written=" + std::to_string(context.buffered_end) +
                   " next=" + std::to_string(context.load_offset)};
}

AtracAnswer get_internal_error_info(AtracContext&, Word error_code) {
    put(error_code, 0);
    return {};
}

AtracAnswer get_second_buffer_info(AtracContext&, Word position, Word size) {
    // No tail buffer is ever recorded, so the answer is the same even after set_second_buffer has
    // accepted one.
    put(position, 0);
    put(size, 0);
    return {error::kNoSecondBuffer, {}};
}

// Whole frames of the file after the one the loop ends in.
std::int64_t frames_after_loop(const AtracContext& context) {
    // Without a loop there is no tail. This must come first, as loop_end is then -1 and names no
    // frame.
    if (context.header.loop_end < 0) return 0;
    const std::int64_t frames = context.header.data_size / context.header.block_align;
    // Frames count from 0, so of 100 frames the last is 99; a loop that ends in frame 96 leaves 99
    // - 96 = 3.
    return std::max<std::int64_t>(frames - 1 - context.frame_of(context.header.loop_end), 0);
}

// A streamed file whose loop ends before the file does needs its tail kept apart, since the
// ring is refilled from the loop's start.
bool second_buffer_needed(const AtracContext& context) {
    return context.streamed && frames_after_loop(context) > 0;
}

AtracAnswer is_second_buffer_needed(AtracContext& context) {
    return {second_buffer_needed(context) ? 1u : 0u, {}};
}

// The tail's buffer must hold three frames, or all the frames there are after the loop when
// fewer. The host keeps the streamed bytes itself, so the buffer is only checked.
AtracAnswer set_second_buffer(AtracContext& context, std::uint32_t address, std::uint32_t size) {
    if (!second_buffer_needed(context)) return {error::kNoSecondBuffer, {}};
    // A null address is accepted without looking at the size.
    if (address == 0) return {};
    // With 192 bytes per frame and 10 frames after the loop the least size is 3 * 192 = 576; with
    // 2 frames it is 384.
    const std::uint64_t minimum =
        std::uint64_t{context.header.block_align} *
        static_cast<std::uint64_t>(std::min<std::int64_t>(frames_after_loop(context), 3));
    if (size < minimum)
        return {error::kSizeTooSmall, "at least " + std::to_string(minimum) + " bytes"};
    return {};
}

AtracAnswer get_next_sample(AtracContext& context, Word next_samples) {
    const std::uint32_t samples = context.next_samples();
    put(next_samples, samples);
    return {0, "samples=" + std::to_string(samples)};
}

bool valid_sample(const AtracContext& context, std::int32_t sample) {
    // The end sample itself is a valid target, and a negative sample is refused before it reaches
    // the frame arithmetic.
    return sample >= 0 && sample <= context.header.end_sample;
}

AtracAnswer get_buffer_info_for_resetting(AtracContext& context, std::int32_t sample,
                                          CheckedPtr<AtracResetBufferInfo> info) {
    if (info.null()) return {error::kBadArgument, {}};
    if (!valid_sample(context, sample)) return {error::kBadSample, {}};
    // The answer for a file held whole in memory: nothing to write, with the file offset at the
    // file's end. A streamed file replaces the first four words below; the second buffer's words
    // stay as set here.
    AtracResetBufferInfo words{context.buffer_address, 0, 0, context.header.file_size,
                               context.buffer_address, 0, 0, 0};
    if (context.streamed) {
        // Decoding can restart only at a frame's first byte, so the position is that of the frame
        // the sample lies in.
        const std::uint64_t offset = context.frame_offset(context.frame_of(sample));
        const std::uint64_t address = context.ring_address(offset);
        // The ring begins after the header, data_offset bytes into the buffer, and holds whole
        // frames only.
        const std::uint64_t ring_end =
            std::uint64_t{context.buffer_address} + context.header.data_offset +
            std::uint64_t{context.header.block_align} * context.ring_frames();
        const std::uint64_t to_file_end =
            context.header.file_size - std::min<std::uint64_t>(context.header.file_size, offset);
        // One write may pass neither the ring's end nor the file's. In a ring of 10 frames of 192
        // bytes, a target at frame 8 leaves 384 bytes, or 192 when the file has only that much
        // left. The inner minimum keeps the subtraction from wrapping below zero.
        const std::uint64_t writable =
            std::min(to_file_end, ring_end - std::min(ring_end, address));
        words.write_address = static_cast<std::uint32_t>(address);
        words.writable = static_cast<std::uint32_t>(writable);
        // One frame is enough to restart, or less when less can be written.
        words.minimum = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(context.header.block_align, writable));
        words.file_offset = static_cast<std::uint32_t>(offset);
    }
    info.store(words);
    return {};
}

AtracAnswer reset_play_position(AtracContext& context, quorvex::GuestMemory& memory,
                                std::int32_t sample, std::uint32_t bytes_written) {
    if (!valid_sample(context, sample)) return {error::kBadSample, {}};
    context.reset_play_position(memory, sample, bytes_written);
    return {};
}

AtracAnswer low_level_init_decoder(quorvex::GuestMemory& memory, AtracState& atrac,
                                   std::uint32_t id, GuestPtr<AtracLowLevelParams> parameters) {
    // Looked up without asking for file data, since an id from get_atrac_id has none.
    AtracContext* context = atrac.slot_context(id);
    if (context == nullptr) return {bad_id(id), {}};
    if (!memory.contains(parameters.address(), sizeof(AtracLowLevelParams)))
        return {error::kBadCodecSetup, {}};
    const AtracLowLevelParams setup = parameters.load();
    const bool atrac3 = context->low_codec_type == kLowCodecAtrac3;
    const AtracCodec codec = atrac3 ? AtracCodec::atrac3 : AtracCodec::atrac3plus;
    std::array<std::uint8_t, 14> extradata{1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // The joint-stereo flag, for the two-channel frame sizes that code both sides together.
    const std::uint8_t joint = setup.channels == 2 && setup.frame_size <= 192 ? 1 : 0;
    extradata[6] = extradata[8] = joint;
    // A context that came from get_atrac_id has no decoder yet; one made earlier is kept and
    // opened again.
    if (!context->decoder.open) context->decoder = audio::atrac_backend().make_decoder();
    // Only ATRAC3 is given set-up bytes; ATRAC3plus opens with an empty span.
    context->low_open = context->decoder.open(
        codec, setup.channels, setup.frame_size,
        atrac3 ? std::span<const std::uint8_t>(extradata) : std::span<const std::uint8_t>());
    context->decoder_codec = codec;
    context->decoder_next_frame = -1;  // a later DecodeData resets and primes the new set-up
    // Kept for low_level_decode, whose arguments carry no frame size: it reads this many bytes at
    // a time.
    context->low_frame_size = setup.frame_size;
    // Every output count except 1 is treated as stereo.
    context->low_out_channels = setup.out_channels == 1 ? 1 : 2;
    AtracAnswer answer{0, std::string(atrac3 ? "ATRAC3" : "ATRAC3plus") +
                              " channels=" + std::to_string(setup.channels) +
                              " out=" + std::to_string(setup.out_channels) +
                              " frame=" + std::to_string(setup.frame_size)};
    if (!context->low_open) {
        answer.detail += " (the decoder refused it)";
        answer.result = error::kBadCodecSetup;
    }
    return answer;
}

AtracAnswer low_level_decode(quorvex::GuestMemory& memory, AtracState& atrac, std::uint32_t id,
                             std::uint32_t source, Word consumed, std::uint32_t destination,
                             Word written) {
    if (id >= kSlots) return {error::kBadId, {}};
    AtracContext* context = atrac.slot_context(id);
    if (context == nullptr) return {error::kNoData, {}};
    // An id whose set-up was refused or never made cannot decode.
    if (!context->low_open) return {error::kBadCodecSetup, {}};
    const std::size_t samples = audio::atrac_frame_samples(context->decoder_codec);
    // The decoder gives stereo pairs whatever the source, hence two values per sample.
    std::vector<std::int16_t> pcm(2 * samples, 0);
    std::uint64_t n = 0;
    if (memory.contains(source, context->low_frame_size)) {
        std::vector<std::uint8_t> frame(context->low_frame_size);
        memory.copy_out(source, frame);
        // Cut to one frame's samples so that the loop below stays inside pcm.
        n = std::min<std::uint64_t>(context->decoder.decode(frame, pcm), samples);
    }
    // Bytes of 16-bit output: 1024 samples make 4096 in stereo and 2048 in mono.
    const std::uint64_t out_bytes = context->low_out_channels * n * 2;
    if (n > 0 && memory.contains(destination, out_bytes)) {
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::int32_t left = pcm[2 * i];
            const std::int32_t right = pcm[2 * i + 1];
            if (context->low_out_channels == 1) {
                // Both sides are averaged in 32 bits, where 32767 + 32767 still fits; the division
                // rounds toward zero.
                memory.store16(destination + static_cast<std::uint32_t>(2 * i),
                               static_cast<std::uint16_t>((left + right) / 2));
            } else {
                memory.store16(destination + static_cast<std::uint32_t>(4 * i),
                               static_cast<std::uint16_t>(left));
                memory.store16(destination + static_cast<std::uint32_t>(4 * i + 2),
                               static_cast<std::uint16_t>(right));
            }
        }
    }
    // The whole frame counts as consumed even when nothing came out of it, so the game moves on
    // instead of offering the same bytes again.
    if (consumed && memory.contains(consumed.address(), 4)) consumed.store(context->low_frame_size);
    if (written && memory.contains(written.address(), 4))
        written.store(static_cast<std::uint32_t>(out_bytes));
    // A frame that gives no samples is still a success for the game; only the trace line tells.
    return {0, n == 0 ? "nothing decoded" : ""};
}

// A function on a loaded ID: the context of its first argument, or the ID's error.
template <auto Handler>
struct OnLoaded;

// Takes the handler's type apart to get its parameters after the context, so that run() has a
// plain signature with the id in the context's place. The registrar is given run(), and a new
// handler needs no lookup of its own.
template <typename... Params, AtracAnswer (*Handler)(AtracContext&, Params...)>
struct OnLoaded<Handler> {
    static AtracAnswer run(AtracState& atrac, std::uint32_t id, Params... params) {
        AtracContext* context = atrac.loaded_context(id);
        return context != nullptr ? Handler(*context, params...) : AtracAnswer{bad_id(id), {}};
    }
};

struct AtracFunction {
    std::string_view name;
    // The handler is a template argument of add_typed, so functions of different signatures all
    // fit this one pointer type.
    void (*add)(HleRegistrar& registrar, std::string_view name, bool optional);
    bool optional;  // bound only when the NID table knows it
};

template <auto Function>
void add_typed(HleRegistrar& registrar, std::string_view name, bool optional) {
    // Names marked optional go through try_add, the rest through add.
    if (optional)
        registrar.try_add<Function>(kModule, name);
    else
        registrar.add<Function>(kModule, name);
}

// Handlers wrapped in OnLoaded need an id with file data. The others do their own lookup, because
// they create or release ids, accept ids without data or answer errors of their own.
constexpr AtracFunction kFunctions[] = {
    {"sceAtracSetDataAndGetID", &add_typed<&set_data_and_get_id>, false},
    {"sceAtracSetHalfwayBufferAndGetID", &add_typed<&set_halfway_buffer_and_get_id>, false},
    {"sceAtracSetData", &add_typed<&set_data>, false},
    {"sceAtracGetAtracID", &add_typed<&get_atrac_id>, false},
    {"sceAtracReleaseAtracID", &add_typed<&release_atrac_id>, false},
    {"sceAtracReinit", &add_typed<&reinit>, false},
    {"sceAtracDecodeData", &add_typed<&decode_data>, false},
    {"sceAtracGetRemainFrame", &add_typed<&OnLoaded<&get_remain_frame>::run>, false},
    {"sceAtracGetSoundSample", &add_typed<&OnLoaded<&get_sound_sample>::run>, false},
    {"sceAtracGetBitrate", &add_typed<&OnLoaded<&get_bitrate>::run>, false},
    {"sceAtracSetLoopNum", &add_typed<&OnLoaded<&set_loop_num>::run>, false},
    {"sceAtracGetLoopStatus", &add_typed<&OnLoaded<&get_loop_status>::run>, false},
    {"sceAtracGetNextDecodePosition", &add_typed<&OnLoaded<&get_next_decode_position>::run>, false},
    {"sceAtracGetStreamDataInfo", &add_typed<&OnLoaded<&get_stream_data_info>::run>, false},
    {"sceAtracAddStreamData", &add_typed<&add_stream_data>, false},
    {"sceAtracGetInternalErrorInfo", &add_typed<&OnLoaded<&get_internal_error_info>::run>, false},
    {"sceAtracGetSecondBufferInfo", &add_typed<&OnLoaded<&get_second_buffer_info>::run>, false},
    {"sceAtracGetNextSample", &add_typed<&OnLoaded<&get_next_sample>::run>, false},
    {"sceAtracIsSecondBufferNeeded", &add_typed<&OnLoaded<&is_second_buffer_needed>::run>, false},
    {"sceAtracSetSecondBuffer", &add_typed<&OnLoaded<&set_second_buffer>::run>, false},
    {"sceAtracGetBufferInfoForResetting",
     &add_typed<&OnLoaded<&get_buffer_info_for_resetting>::run>, false},
    {"sceAtracResetPlayPosition", &add_typed<&OnLoaded<&reset_play_position>::run>, false},
    {"sceAtracLowLevelInitDecoder", &add_typed<&low_level_init_decoder>, true},
    {"sceAtracLowLevelDecode", &add_typed<&low_level_decode>, true},
};

}  // namespace

void register_atrac(HleRegistrar& registrar) {
    const audio::AtracBackend& backend = audio::atrac_backend();
    // The first test asks whether the backend has the function at all, since an empty one must not
    // be called. Returning here leaves every ATRAC function unregistered.
    if (!backend.available || !backend.available()) {
        std::cout << "Audio: built without FFmpeg; streamed music is silent\n";
        return;
    }
    // The module's trace hook is swapped only while the table is bound and is then put back, so
    // functions registered later under the same module keep the earlier hook.
    const HleTraceHook before = registrar.trace_hook(kModule);
    registrar.trace(kModule, trace_atrac() ? kHleCallPrinters<kAtracTag>[kAtracShown] : nullptr);
    for (const AtracFunction& function : kFunctions)
        function.add(registrar, function.name, function.optional);
    registrar.trace(kModule, before);
}

}  // namespace varnel
