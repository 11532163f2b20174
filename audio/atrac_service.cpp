#include "audio/atrac_service.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "profile/env.h"
#include "audio/atrac_backend.h"
#include "audio/atrac_context.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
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
constexpr std::uint32_t kLowCodecAtrac3 = 0x1001;

std::array<std::unique_ptr<AtracContext>, kSlots>& slots() {
    static std::array<std::unique_ptr<AtracContext>, kSlots> table;
    return table;
}

bool trace_atrac() {
    static const bool on = env_set("TRACE_ATRAC");
    return on;
}

struct AtracCall {
    quorvex::GuestMemory& memory;
    std::array<std::uint32_t, 5> a;  // a0-a3, t0
    std::string detail;

    std::uint32_t id() const { return a[0]; }
    // A write to a guest address the game may leave out (0).
    void put(std::uint32_t address, std::uint32_t value) const {
        if (address != 0) memory.store32(address, value);
    }
};

std::uint32_t bad_id(std::uint32_t id) { return id >= kSlots ? error::kBadId : error::kNoData; }

AtracContext* slot_context(std::uint32_t id) { return id < kSlots ? slots()[id].get() : nullptr; }

AtracContext* loaded_context(std::uint32_t id) {
    AtracContext* context = slot_context(id);
    return context != nullptr && context->has_data ? context : nullptr;
}

std::int32_t free_slot() {
    for (std::uint32_t i = 0; i < kSlots; ++i)
        if (!slots()[i]) return static_cast<std::int32_t>(i);
    return -1;
}

// The set-data functions: a new context for `id` (or the first free slot when negative).
std::uint32_t create(AtracCall& call, std::int32_t id, std::uint32_t buffer,
                     std::uint32_t read_size, std::uint32_t buffer_size, bool stream) {
    auto context = std::make_unique<AtracContext>();
    if (const std::uint32_t failure = audio::create_atrac_context(
            call.memory, buffer, read_size, buffer_size, stream, *context, call.detail))
        return failure;
    if (id < 0) id = free_slot();
    if (id < 0) {
        call.detail.clear();
        return error::kNoFreeId;
    }
    slots()[static_cast<std::uint32_t>(id)] = std::move(context);
    return static_cast<std::uint32_t>(id);
}

std::uint32_t set_data_and_get_id(AtracCall& call) {
    return create(call, -1, call.a[0], call.a[1], call.a[1], false);
}

std::uint32_t set_halfway_buffer_and_get_id(AtracCall& call) {
    return create(call, -1, call.a[0], call.a[1], call.a[2], true);
}

std::uint32_t set_data(AtracCall& call) {
    if (slot_context(call.id()) == nullptr) return bad_id(call.id());
    const std::uint32_t result =
        create(call, static_cast<std::int32_t>(call.id()), call.a[1], call.a[2], call.a[2], false);
    return result < kSlots ? 0 : result;
}

std::uint32_t get_atrac_id(AtracCall& call) {
    const std::int32_t id = free_slot();
    if (id < 0) return error::kNoFreeId;
    auto context = std::make_unique<AtracContext>();
    context->low_codec_type = call.a[0];
    slots()[static_cast<std::uint32_t>(id)] = std::move(context);
    return static_cast<std::uint32_t>(id);
}

std::uint32_t release_atrac_id(AtracCall& call) {
    if (slot_context(call.id()) == nullptr) return bad_id(call.id());
    slots()[call.id()].reset();
    return 0;
}

std::uint32_t reinit(AtracCall&) { return 0; }

std::uint32_t decode_data(AtracCall& call) {
    AtracContext* context = loaded_context(call.id());
    if (context == nullptr) return bad_id(call.id());
    call.put(call.a[4], context->remaining_frames());
    const audio::AtracDecodeResult result = context->decode(call.memory, call.a[1]);
    if (result.error != 0) {
        call.put(call.a[2], 0);
        call.put(call.a[3], 1);
        return result.error;
    }
    call.put(call.a[2], result.count);
    call.put(call.a[3], result.finished ? 1 : 0);
    call.put(call.a[4], context->remaining_frames());
    if (trace_atrac()) {
        call.detail = "at=" + std::to_string(result.at) + " count=" + std::to_string(result.count) +
                      " next=" + std::to_string(context->next_sample);
        if (result.silent) call.detail += " (silent)";
        if (result.finished) call.detail += " end";
    }
    return 0;
}

// The functions that work on a loaded ID only: the dispatcher has found its context.
using LoadedHandler = std::uint32_t (*)(AtracCall&, AtracContext&);

std::uint32_t get_remain_frame(AtracCall& call, AtracContext& context) {
    const std::uint32_t remain = context.remaining_frames();
    call.put(call.a[1], remain);
    call.detail = "remain=" + std::to_string(static_cast<std::int32_t>(remain));
    return 0;
}

std::uint32_t get_sound_sample(AtracCall& call, AtracContext& context) {
    call.put(call.a[1], static_cast<std::uint32_t>(context.header.end_sample));
    call.put(call.a[2], static_cast<std::uint32_t>(context.header.loop_start));
    call.put(call.a[3], static_cast<std::uint32_t>(context.header.loop_end));
    return 0;
}

std::uint32_t get_bitrate(AtracCall& call, AtracContext& context) {
    const std::uint32_t x = context.header.block_align * 352800u / 1000u;
    const std::uint32_t kbps = context.header.codec == AtracCodec::atrac3
                                   ? (x + 511) >> 10
                                   : ((x >> 11) + 8) & ~std::uint32_t{0xF};
    call.memory.store32(call.a[1], kbps);
    call.detail = "kbps=" + std::to_string(kbps);
    return 0;
}

std::uint32_t set_loop_num(AtracCall& call, AtracContext& context) {
    if (context.header.loop_start < 0) return error::kNoLoop;
    const auto count = static_cast<std::int32_t>(call.a[1]);
    context.loops_left = count;
    if (context.streamed && context.load_offset >= context.header.file_size && count != 0) {
        context.load_offset = static_cast<std::uint32_t>(context.loop_offset());
        ++context.load_wraps;
    }
    return 0;
}

std::uint32_t get_loop_status(AtracCall& call, AtracContext& context) {
    call.put(call.a[1], static_cast<std::uint32_t>(context.loops_left));
    call.put(call.a[2], context.header.loop_start >= 0 && context.loops_left != 0 ? 1 : 0);
    return 0;
}

std::uint32_t get_next_decode_position(AtracCall& call, AtracContext& context) {
    if (context.next_sample > context.header.end_sample) return error::kAllDecoded;
    call.put(call.a[1], static_cast<std::uint32_t>(context.next_sample));
    call.detail = "position=" + std::to_string(context.next_sample);
    return 0;
}

std::uint32_t get_stream_data_info(AtracCall& call, AtracContext& context) {
    const audio::AtracStreamInfo info = context.stream_info();
    call.put(call.a[1], info.write_address);
    call.put(call.a[2], info.writable);
    call.put(call.a[3], info.file_offset);
    call.detail = "write=" + hex32(info.write_address) + " bytes=" + std::to_string(info.writable) +
                  " from=" + std::to_string(info.file_offset);
    return 0;
}

std::uint32_t add_stream_data(AtracCall& call, AtracContext& context) {
    const std::uint32_t bytes = call.a[1];
    if (!context.streamed) {
        call.detail = "not streamed";
        return bytes > 0 ? error::kBadArgument : 0;
    }
    const audio::AtracStreamInfo info = context.stream_info();
    if (bytes > info.writable) {
        call.detail =
            "more than the " + std::to_string(info.writable) + " bytes there was room for";
        return error::kBadArgument;
    }
    context.add_stream_data(call.memory, info.write_address, bytes);
    call.detail = "written=" + std::to_string(context.buffered_end) +
                  " next=" + std::to_string(context.load_offset);
    return 0;
}

std::uint32_t get_internal_error_info(AtracCall& call, AtracContext&) {
    call.put(call.a[1], 0);
    return 0;
}

std::uint32_t get_second_buffer_info(AtracCall& call, AtracContext&) {
    call.put(call.a[1], 0);
    call.put(call.a[2], 0);
    return error::kNoSecondBuffer;
}

std::uint32_t get_next_sample(AtracCall& call, AtracContext& context) {
    const std::uint32_t samples = context.next_samples();
    call.put(call.a[1], samples);
    call.detail = "samples=" + std::to_string(samples);
    return 0;
}

bool valid_sample(const AtracContext& context, std::int32_t sample) {
    return sample >= 0 && sample <= context.header.end_sample;
}

std::uint32_t get_buffer_info_for_resetting(AtracCall& call, AtracContext& context) {
    const std::uint32_t info = call.a[2];
    const auto sample = static_cast<std::int32_t>(call.a[1]);
    if (info == 0) return error::kBadArgument;
    if (!valid_sample(context, sample)) return error::kBadSample;
    std::array<std::uint32_t, 8> words{context.buffer_address, 0, 0, context.header.file_size,
                                       context.buffer_address, 0, 0, 0};
    if (context.streamed) {
        const std::uint64_t offset = context.frame_offset(context.frame_of(sample));
        const std::uint64_t address = context.ring_address(offset);
        const std::uint64_t ring_end =
            std::uint64_t{context.buffer_address} + context.header.data_offset +
            std::uint64_t{context.header.block_align} * context.ring_frames();
        const std::uint64_t to_file_end =
            context.header.file_size - std::min<std::uint64_t>(context.header.file_size, offset);
        const std::uint64_t writable =
            std::min(to_file_end, ring_end - std::min(ring_end, address));
        words[0] = static_cast<std::uint32_t>(address);
        words[1] = static_cast<std::uint32_t>(writable);
        words[2] = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(context.header.block_align, writable));
        words[3] = static_cast<std::uint32_t>(offset);
    }
    for (std::uint32_t i = 0; i < words.size(); ++i) call.memory.store32(info + 4 * i, words[i]);
    return 0;
}

std::uint32_t reset_play_position(AtracCall& call, AtracContext& context) {
    const auto sample = static_cast<std::int32_t>(call.a[1]);
    if (!valid_sample(context, sample)) return error::kBadSample;
    context.reset_play_position(call.memory, sample, call.a[2]);
    return 0;
}

std::uint32_t low_level_init_decoder(AtracCall& call) {
    AtracContext* context = slot_context(call.id());
    if (context == nullptr) return bad_id(call.id());
    const std::uint32_t parameters = call.a[1];
    if (!call.memory.contains(parameters, 12)) return error::kBadCodecSetup;
    const std::uint32_t channels = call.memory.load32(parameters);
    const std::uint32_t out_channels = call.memory.load32(parameters + 4);
    const std::uint32_t frame_size = call.memory.load32(parameters + 8);
    const bool atrac3 = context->low_codec_type == kLowCodecAtrac3;
    const AtracCodec codec = atrac3 ? AtracCodec::atrac3 : AtracCodec::atrac3plus;
    std::array<std::uint8_t, 14> extradata{1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // The joint-stereo flag, for the two-channel frame sizes that code both sides together.
    const std::uint8_t joint = channels == 2 && frame_size <= 192 ? 1 : 0;
    extradata[6] = extradata[8] = joint;
    if (!context->decoder.open) context->decoder = audio::atrac_backend().make_decoder();
    context->low_open = context->decoder.open(
        codec, channels, frame_size,
        atrac3 ? std::span<const std::uint8_t>(extradata) : std::span<const std::uint8_t>());
    context->decoder_codec = codec;
    context->decoder_next_frame = -1;  // a later DecodeData resets and primes the new set-up
    context->low_frame_size = frame_size;
    context->low_out_channels = out_channels == 1 ? 1 : 2;
    call.detail = std::string(atrac3 ? "ATRAC3" : "ATRAC3plus") +
                  " channels=" + std::to_string(channels) + " out=" + std::to_string(out_channels) +
                  " frame=" + std::to_string(frame_size);
    if (!context->low_open) {
        call.detail += " (the decoder refused it)";
        return error::kBadCodecSetup;
    }
    return 0;
}

std::uint32_t low_level_decode(AtracCall& call) {
    if (call.id() >= kSlots) return error::kBadId;
    AtracContext* context = slot_context(call.id());
    if (context == nullptr) return error::kNoData;
    if (!context->low_open) return error::kBadCodecSetup;
    const std::uint32_t source = call.a[1];
    const std::uint32_t consumed = call.a[2];
    const std::uint32_t destination = call.a[3];
    const std::uint32_t written = call.a[4];
    const std::size_t samples = audio::atrac_frame_samples(context->decoder_codec);
    std::vector<std::int16_t> pcm(2 * samples, 0);
    std::uint64_t n = 0;
    if (call.memory.contains(source, context->low_frame_size)) {
        std::vector<std::uint8_t> frame(context->low_frame_size);
        call.memory.copy_out(source, frame);
        n = std::min<std::uint64_t>(context->decoder.decode(frame, pcm), samples);
    }
    const std::uint64_t out_bytes = context->low_out_channels * n * 2;
    if (n > 0 && call.memory.contains(destination, out_bytes)) {
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::int32_t left = pcm[2 * i];
            const std::int32_t right = pcm[2 * i + 1];
            if (context->low_out_channels == 1) {
                call.memory.store16(destination + static_cast<std::uint32_t>(2 * i),
                                    static_cast<std::uint16_t>((left + right) / 2));
            } else {
                call.memory.store16(destination + static_cast<std::uint32_t>(4 * i),
                                    static_cast<std::uint16_t>(left));
                call.memory.store16(destination + static_cast<std::uint32_t>(4 * i + 2),
                                    static_cast<std::uint16_t>(right));
            }
        }
    }
    if (consumed != 0 && call.memory.contains(consumed, 4))
        call.memory.store32(consumed, context->low_frame_size);
    if (written != 0 && call.memory.contains(written, 4))
        call.memory.store32(written, static_cast<std::uint32_t>(out_bytes));
    if (n == 0) call.detail = "nothing decoded";
    return 0;
}

template <LoadedHandler Handler>
std::uint32_t on_loaded(AtracCall& call) {
    AtracContext* context = loaded_context(call.id());
    return context != nullptr ? Handler(call, *context) : bad_id(call.id());
}

using Handler = std::uint32_t (*)(AtracCall&);

struct AtracFunction {
    std::string_view name;
    Handler handler;
    bool optional;  // bound only when the NID table knows it
};

constexpr AtracFunction kFunctions[] = {
    {"sceAtracSetDataAndGetID", &set_data_and_get_id, false},
    {"sceAtracSetHalfwayBufferAndGetID", &set_halfway_buffer_and_get_id, false},
    {"sceAtracSetData", &set_data, false},
    {"sceAtracGetAtracID", &get_atrac_id, false},
    {"sceAtracReleaseAtracID", &release_atrac_id, false},
    {"sceAtracReinit", &reinit, false},
    {"sceAtracDecodeData", &decode_data, false},
    {"sceAtracGetRemainFrame", &on_loaded<&get_remain_frame>, false},
    {"sceAtracGetSoundSample", &on_loaded<&get_sound_sample>, false},
    {"sceAtracGetBitrate", &on_loaded<&get_bitrate>, false},
    {"sceAtracSetLoopNum", &on_loaded<&set_loop_num>, false},
    {"sceAtracGetLoopStatus", &on_loaded<&get_loop_status>, false},
    {"sceAtracGetNextDecodePosition", &on_loaded<&get_next_decode_position>, false},
    {"sceAtracGetStreamDataInfo", &on_loaded<&get_stream_data_info>, false},
    {"sceAtracAddStreamData", &on_loaded<&add_stream_data>, false},
    {"sceAtracGetInternalErrorInfo", &on_loaded<&get_internal_error_info>, false},
    {"sceAtracGetSecondBufferInfo", &on_loaded<&get_second_buffer_info>, false},
    {"sceAtracGetNextSample", &on_loaded<&get_next_sample>, false},
    {"sceAtracGetBufferInfoForResetting", &on_loaded<&get_buffer_info_for_resetting>, false},
    {"sceAtracResetPlayPosition", &on_loaded<&reset_play_position>, false},
    {"sceAtracLowLevelInitDecoder", &low_level_init_decoder, true},
    {"sceAtracLowLevelDecode", &low_level_decode, true},
};

quorvex::HleFunction bind_atrac(const AtracFunction& function) {
    return [&function](quorvex::Runtime& runtime, AllegrexContext& context) {
        AtracCall call{runtime.memory(),
                       {context.gpr[AllegrexContext::kA0], context.gpr[AllegrexContext::kA1],
                        context.gpr[AllegrexContext::kA2], context.gpr[AllegrexContext::kA3],
                        context.gpr[AllegrexContext::kT0]},
                       {}};
        const std::uint32_t result = function.handler(call);
        if (trace_atrac()) {
            std::cerr << "[atrac] " << function.name << '(' << hex32(call.a[0]) << ", "
                      << hex32(call.a[1]) << ", " << hex32(call.a[2]) << ", " << hex32(call.a[3])
                      << ") -> " << hex32(result);
            if (!call.detail.empty()) std::cerr << ' ' << call.detail;
            std::cerr << '\n';
        }
        kernel().finish(context, result);
    };
}

}  // namespace

void register_atrac(HleRegistrar& registrar) {
    for (auto& slot : slots()) slot.reset();
    const audio::AtracBackend& backend = audio::atrac_backend();
    if (!backend.available || !backend.available()) {
        std::cout << "Audio: built without FFmpeg; streamed music is silent\n";
        return;
    }
    for (const AtracFunction& function : kFunctions) {
        if (function.optional)
            registrar.try_add(kModule, function.name, bind_atrac(function));
        else
            registrar.add(kModule, function.name, bind_atrac(function));
    }
}

}  // namespace varnel
