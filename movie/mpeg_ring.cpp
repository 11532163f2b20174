// The guest's ring buffer of 2048-byte packs: its record, the fill through the guest's own
// callback, and the feed of its packs into an instance's demultiplexer.
#include <algorithm>
#include <array>
#include <iostream>
#include <string>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "movie/mpeg_state.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"

namespace varnel::movie {
namespace {

constexpr std::string_view kModule = "sceMpeg";
constexpr std::uint32_t kRingEntryBytes = 2152;  // a pack with the library's bookkeeping

// A record outside guest memory is refused as an illegal address before the call runs.
using Ring = CheckedPtr<GuestRingbuffer>;

std::uint32_t free_packs(const GuestRingbuffer& record) {
    return record.capacity > record.filled ? record.capacity - record.filled : 0;
}

MpegAnswer query_mem_size(std::uint32_t packs) { return {packs * kRingEntryBytes, {}}; }

constexpr std::uint32_t kRingMemoryTooSmall = 0x80610022;

// The memory's size and the need both compare as signed 32-bit values, the need wrapped as the
// library computes it: huge packet counts need "negative" memory and pass.
MpegAnswer construct(quorvex::AllegrexContext& context, Ring ring, std::uint32_t capacity,
                     std::uint32_t data, std::uint32_t size, std::uint32_t callback,
                     std::uint32_t argument) {
    if (static_cast<std::int32_t>(size) < static_cast<std::int32_t>(capacity * kRingEntryBytes))
        return {kRingMemoryTooSmall, "memory too small"};
    ring.store({capacity, 0, 0, 0, kMpegPackSize, data, callback, argument,
                data + capacity * kMpegPackSize, 0, 0, context.gpr[quorvex::AllegrexContext::kGp]});
    return {};
}

MpegAnswer destruct() { return {}; }

MpegAnswer available_size(Ring ring) { return {free_packs(ring.load()), {}}; }

// One step of the fill: as many packs as fit contiguously go to the callback; the rest of the
// wanted packs (from the start of the data area) follow in a second step.
void ringbuffer_put(Kernel& kernel, quorvex::AllegrexContext& context, Ring ring,
                    std::uint32_t wanted, std::uint32_t already);

// The call answers only once the guest's callbacks have returned, after the binder's hook would
// have run: it prints its own line, with no argument words.
void answer_put(Kernel& kernel, quorvex::AllegrexContext& context, std::uint32_t result,
                const std::string& detail) {
    if (mpeg_trace_on()) {
        const std::array<std::uint32_t, kHleRegisterArguments> registers{};
        print_hle_call(kMpegTag,
                       HleTracedCall{.module = kModule,
                                     .name = "sceMpegRingbufferPut",
                                     .registers = registers,
                                     .argument_registers = 0,
                                     .result = result,
                                     .detail = detail,
                                     .context = context,
                                     .kernel = kernel},
                       0);
    }
    kernel.finish(context, result);
}

void finish_put(Kernel& kernel, quorvex::AllegrexContext& context, std::uint32_t filled) {
    answer_put(kernel, context, filled, "packets=" + std::to_string(filled));
}

void ringbuffer_put_done(Kernel& kernel, quorvex::AllegrexContext& context, Ring ring,
                         std::uint32_t n, std::uint32_t chunk, std::uint32_t already,
                         std::uint32_t result) {
    if (static_cast<std::int32_t>(result) < 0) {
        answer_put(kernel, context, result, "callback failed");
        return;
    }
    // The callback may have rewritten the record; a capacity of 0 now leaves the index alone.
    GuestRingbuffer record = ring.load();
    const std::uint32_t got = std::min(chunk, result);
    if (record.capacity != 0) record.write_index = (record.write_index + got) % record.capacity;
    record.filled += got;
    ring.store(record);
    if (got == chunk && chunk < n) {
        ringbuffer_put(kernel, context, ring, n - chunk, already + got);
        return;
    }
    finish_put(kernel, context, already + got);
}

void ringbuffer_put(Kernel& kernel, quorvex::AllegrexContext& context, Ring ring,
                    std::uint32_t wanted, std::uint32_t already) {
    const GuestRingbuffer record = ring.load();
    const std::uint32_t capacity = record.capacity;
    const std::uint32_t n = std::min(free_packs(record), wanted);
    if (n == 0 || capacity == 0) {
        finish_put(kernel, context, already);
        return;
    }
    const std::uint32_t w = record.write_index % capacity;
    const std::uint32_t chunk = std::min(capacity - w, n);
    const std::uint32_t address = record.data + w * kMpegPackSize;
    if (mpeg_trace_on())
        std::cerr << "[mpeg] ring callback " << quorvex::hex32(record.callback) << '('
                  << quorvex::hex32(address) << ", " << chunk << ", "
                  << quorvex::hex32(record.callback_argument) << ")\n";
    // The callback runs with the $gp its ring was made with; the caller gets its own back.
    constexpr unsigned kGp = quorvex::AllegrexContext::kGp;
    const std::uint32_t caller_gp = context.gpr[kGp];
    if (record.gp != 0) context.gpr[kGp] = record.gp;
    kernel.call_guest(
        context, record.callback, {address, chunk, record.callback_argument, 0, 0, 0, 0, 0},
        [&kernel, ring, n, chunk, already, caller_gp](quorvex::AllegrexContext& live,
                                                      std::uint32_t result) {
            live.gpr[kGp] = caller_gp;
            ringbuffer_put_done(kernel, live, ring, n, chunk, already, result);
        },
        4);
}

void sceMpegRingbufferPut(Kernel& kernel, quorvex::AllegrexContext& context, Ring ring,
                          std::uint32_t wanted) {
    ringbuffer_put(kernel, context, ring, wanted, 0);
}

// One pack out of the ring into the demultiplexer; false when the ring holds none.
bool take_pack(quorvex::GuestMemory& memory, MpegInstance& instance) {
    const Ring ring(memory, instance.ring);
    GuestRingbuffer record = ring.load();
    if (record.filled == 0 || record.capacity == 0) return false;
    const std::uint32_t i = record.read_index % record.capacity;
    std::array<std::uint8_t, kMpegPackSize> pack;
    memory.copy_out(record.data + i * kMpegPackSize, pack);
    instance.demuxer.push_pack(pack);
    ++instance.packs_read;
    record.read_index = (i + 1) % record.capacity;
    record.filled -= 1;
    ring.store(record);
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
    mpeg_function<&query_mem_size>("sceMpegRingbufferQueryMemSize", 1),
    mpeg_function<&construct>("sceMpegRingbufferConstruct", 6),
    mpeg_function<&destruct>("sceMpegRingbufferDestruct", 1),
    mpeg_function<&available_size>("sceMpegRingbufferAvailableSize", 1),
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
    registrar.add<&sceMpegRingbufferPut>(kModule, "sceMpegRingbufferPut");
}

}  // namespace varnel::movie
