// The guest's ring buffer of 2048-byte packs: its record, the fill through the guest's own
// callback, and the feed of its packs into an instance's demultiplexer.
#include <algorithm>
#include <array>
#include <iostream>
#include <string>

#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "movie/mpeg_state.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"

namespace varnel::movie {
namespace {

constexpr std::string_view kModule = "sceMpeg";
constexpr std::uint32_t kRingEntryBytes = 2152;  // a pack with the library's bookkeeping

// Word offsets of the guest ring-buffer record.
constexpr std::uint32_t kCapacity = 0;
constexpr std::uint32_t kReadIndex = 4;
constexpr std::uint32_t kWriteIndex = 8;
constexpr std::uint32_t kFilled = 12;
constexpr std::uint32_t kPackSizeField = 16;
constexpr std::uint32_t kData = 20;
constexpr std::uint32_t kCallback = 24;
constexpr std::uint32_t kCallbackArgument = 28;
constexpr std::uint32_t kDataEnd = 32;
constexpr std::uint32_t kReserved = 36;
constexpr std::uint32_t kMpegHandle = 40;

std::uint32_t free_packs(const quorvex::GuestMemory& memory, std::uint32_t ring) {
    const std::uint32_t capacity = memory.load32(ring + kCapacity);
    const std::uint32_t filled = memory.load32(ring + kFilled);
    return capacity > filled ? capacity - filled : 0;
}

MpegAnswer query_mem_size(quorvex::Runtime&, const MpegArgs& args) {
    return {args[0] * kRingEntryBytes, {}};
}

MpegAnswer construct(quorvex::Runtime& runtime, const MpegArgs& args) {
    quorvex::GuestMemory& memory = runtime.memory();
    const std::uint32_t ring = args[0];
    const std::uint32_t capacity = args[1];
    const std::uint32_t data = args[2];
    const std::array<std::pair<std::uint32_t, std::uint32_t>, 11> words{{
        {kCapacity, capacity},
        {kReadIndex, 0},
        {kWriteIndex, 0},
        {kFilled, 0},
        {kPackSizeField, kMpegPackSize},
        {kData, data},
        {kCallback, args[4]},
        {kCallbackArgument, args[5]},
        {kDataEnd, data + capacity * kMpegPackSize},
        {kReserved, 0},
        {kMpegHandle, 0},
    }};
    for (const auto& [offset, value] : words) memory.store32(ring + offset, value);
    return {};
}

MpegAnswer destruct(quorvex::Runtime&, const MpegArgs&) { return {}; }

MpegAnswer available_size(quorvex::Runtime& runtime, const MpegArgs& args) {
    return {free_packs(runtime.memory(), args[0]), {}};
}

// One step of the fill: as many packs as fit contiguously go to the callback; the rest of the
// wanted packs (from the start of the data area) follow in a second step.
void ringbuffer_put(quorvex::AllegrexContext& context, const MpegArgs& args, std::uint32_t ring,
                    std::uint32_t wanted, std::uint32_t already);

void finish_put(quorvex::AllegrexContext& context, const MpegArgs& args, std::uint32_t filled) {
    finish_mpeg_traced(context, "sceMpegRingbufferPut", args, 0, filled,
                       "packets=" + std::to_string(filled));
}

void ringbuffer_put_done(quorvex::AllegrexContext& context, const MpegArgs& args,
                         std::uint32_t ring, std::uint32_t n, std::uint32_t chunk,
                         std::uint32_t already, std::uint32_t result) {
    if (static_cast<std::int32_t>(result) < 0) {
        finish_mpeg_traced(context, "sceMpegRingbufferPut", args, 0, result, "callback failed");
        return;
    }
    quorvex::GuestMemory& memory = kernel().runtime()->memory();
    const std::uint32_t capacity = memory.load32(ring + kCapacity);
    const std::uint32_t got = std::min(chunk, result);
    // The callback may have rewritten the record; a capacity of 0 now leaves the index alone.
    if (capacity != 0)
        memory.store32(ring + kWriteIndex, (memory.load32(ring + kWriteIndex) + got) % capacity);
    memory.store32(ring + kFilled, memory.load32(ring + kFilled) + got);
    if (got == chunk && chunk < n) {
        ringbuffer_put(context, args, ring, n - chunk, already + got);
        return;
    }
    finish_put(context, args, already + got);
}

void ringbuffer_put(quorvex::AllegrexContext& context, const MpegArgs& args, std::uint32_t ring,
                    std::uint32_t wanted, std::uint32_t already) {
    quorvex::GuestMemory& memory = kernel().runtime()->memory();
    const std::uint32_t capacity = memory.load32(ring + kCapacity);
    const std::uint32_t n = std::min(free_packs(memory, ring), wanted);
    if (n == 0 || capacity == 0) {
        finish_put(context, args, already);
        return;
    }
    const std::uint32_t w = memory.load32(ring + kWriteIndex) % capacity;
    const std::uint32_t chunk = std::min(capacity - w, n);
    const std::uint32_t address = memory.load32(ring + kData) + w * kMpegPackSize;
    const std::uint32_t callback = memory.load32(ring + kCallback);
    const std::uint32_t argument = memory.load32(ring + kCallbackArgument);
    if (mpeg_trace_on())
        std::cerr << "[mpeg] ring callback " << quorvex::hex32(callback) << '('
                  << quorvex::hex32(address) << ", " << chunk << ", " << quorvex::hex32(argument)
                  << ")\n";
    kernel().call_guest(
        context, callback, {address, chunk, argument, 0, 0, 0, 0, 0},
        [args, ring, n, chunk, already](quorvex::AllegrexContext& live, std::uint32_t result) {
            ringbuffer_put_done(live, args, ring, n, chunk, already, result);
        },
        4);
}

// One pack out of the ring into the demultiplexer; false when the ring holds none.
bool take_pack(quorvex::GuestMemory& memory, MpegInstance& instance) {
    const std::uint32_t ring = instance.ring;
    const std::uint32_t capacity = memory.load32(ring + kCapacity);
    const std::uint32_t filled = memory.load32(ring + kFilled);
    if (filled == 0 || capacity == 0) return false;
    const std::uint32_t i = memory.load32(ring + kReadIndex) % capacity;
    std::array<std::uint8_t, kMpegPackSize> pack;
    memory.copy_out(memory.load32(ring + kData) + i * kMpegPackSize, pack);
    instance.demuxer.push_pack(pack);
    ++instance.packs_read;
    memory.store32(ring + kReadIndex, (i + 1) % capacity);
    memory.store32(ring + kFilled, filled - 1);
    return true;
}

bool stream_read_whole(const MpegInstance& instance) {
    return instance.total_packs != 0 && instance.packs_read >= instance.total_packs;
}

template <bool (PsmfDemuxer::*Ready)() const>
bool feed_units(quorvex::Runtime& runtime, MpegInstance& instance) {
    if (instance.ring == 0) return (instance.demuxer.*Ready)();
    quorvex::GuestMemory& memory = runtime.memory();
    while (!(instance.demuxer.*Ready)()) {
        if (!take_pack(memory, instance)) {
            if (!stream_read_whole(instance)) return false;
            instance.demuxer.end_of_stream();
            return (instance.demuxer.*Ready)();
        }
        if (stream_read_whole(instance)) instance.demuxer.end_of_stream();
    }
    return true;
}

constexpr MpegFunction kRingFunctions[] = {
    {"sceMpegRingbufferQueryMemSize", &query_mem_size, 1},
    {"sceMpegRingbufferConstruct", &construct, 6},
    {"sceMpegRingbufferDestruct", &destruct, 1},
    {"sceMpegRingbufferAvailableSize", &available_size, 1},
};

}  // namespace

bool feed_video_units(quorvex::Runtime& runtime, MpegInstance& instance) {
    return feed_units<&PsmfDemuxer::video_ready>(runtime, instance);
}

bool feed_audio_units(quorvex::Runtime& runtime, MpegInstance& instance) {
    return feed_units<&PsmfDemuxer::audio_ready>(runtime, instance);
}

void register_ringbuffer(HleRegistrar& registrar) {
    for (const MpegFunction& function : kRingFunctions)
        add_mpeg_function(registrar, kModule, function);
    registrar.add(kModule, "sceMpegRingbufferPut",
                  [](quorvex::Runtime&, quorvex::AllegrexContext& context) {
                      const MpegArgs args = read_mpeg_args(context);
                      ringbuffer_put(context, args, args[0], args[1], 0);
                  });
}

}  // namespace varnel::movie
