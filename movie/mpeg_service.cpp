#include "movie/mpeg_service.h"

#include <array>
#include <string>

#include "hle/kernel/fast_loading.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "movie/decoder_probe.h"
#include "movie/jpeg_service.h"
#include "movie/mpeg_state.h"
#include "platform/log_once.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

using movie::mpeg_function;
using movie::MpegAnswer;
using movie::MpegFunction;
using movie::MpegInstance;
using movie::MpegState;
using Word = CheckedPtr<std::uint32_t>;

constexpr std::string_view kModule = "sceMpeg";
// Also the smallest work area that create accepts.
constexpr std::uint32_t kLibraryMemSize = 0x10000;
constexpr std::uint32_t kErrorWorkAreaTooSmall = 0x80610022;
constexpr std::uint32_t kPsmfMagic = 0x464D5350;  // "PSMF" read as a little-endian word
// The library's record sits at the work area rounded up to this; the handle points at it.
constexpr std::uint32_t kRecordAlignment = 64;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
// The library keeps its stream records inside the work area.
constexpr std::uint32_t kFirstStreamOffset = 0x12C0;
// Distance between the stream handles that regist_stream gives out.
constexpr std::uint32_t kStreamStride = 0x440;
// Eight bytes with the closing zero, so the three words that create writes after it start at
// offset 8 of the record.
constexpr std::array<std::uint8_t, 8> kWorkAreaMark = {'L', 'I', 'B', 'M', 'P', 'E', 'G', 0};
constexpr std::uint32_t kAtracEsSize = 2112;
constexpr std::uint32_t kAtracOutSize = 8192;
constexpr std::uint32_t kNoStamp = 0xFFFFFFFF;
constexpr std::uint32_t kIllegalAddress = 0x800200D3;

// The start of a PSMF header in guest memory; the offset and size are big-endian.
struct GuestPsmfStart {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t stream_offset_be;
    std::uint32_t stream_size_be;
};

// An access unit's record: the time stamps as high and low words, the buffer and the size.
struct GuestAccessUnit {
    std::uint32_t pts_high;
    std::uint32_t pts_low;
    std::uint32_t dts_high;
    std::uint32_t dts_low;
    // Set by init_au and kept when a unit is written into the record.
    std::uint32_t es_buffer;
    std::uint32_t size;
};

// The header's words are big-endian while guest memory is read as little-endian: the bytes 00 00
// 08 00 load as 0x00080000 and swap to 0x800, which is 2048.
std::uint32_t from_be32(std::uint32_t value) { return __builtin_bswap32(value); }

MpegAnswer answer(std::uint32_t result) { return {result, {}}; }

// Creating and deleting an instance wait on the console for the decoder, and the other ready
// threads run meanwhile.
MpegAnswer answer_after_wait(std::uint32_t result) { return {result, {}, true}; }

MpegAnswer query_mem_size() { return answer(kLibraryMemSize); }
// Shared by the calls that have nothing to do here: sceMpegInit, sceMpegFinish and
// sceMpegFreeAvcEsBuf.
MpegAnswer nothing() { return answer(0); }

// Builds an instance, links it with the ring and writes the library's record into the work area.
// Both refusals come before the first write, so a failed call changes neither guest memory nor the
// state.
MpegAnswer create(quorvex::GuestMemory& memory, MpegState& mpeg, Word handle,
                  std::uint32_t work_area, std::uint32_t size,
                  CheckedPtr<movie::GuestRingbuffer> ring, std::uint32_t frame_width) {
    if (size <= 0xFFFF) return answer(kErrorWorkAreaTooSmall);
    if (handle.null()) return answer(kIllegalAddress);
    // The record: the mark, -1, then where the ring's data starts and ends.
    const std::uint32_t library =
        (work_area + kRecordAlignment - 1) & ~std::uint32_t{kRecordAlignment - 1};
    // Without a ring both words are written as 0, and the instance's feed then relies on what its
    // demultiplexer already holds.
    std::uint32_t ring_start = 0;
    std::uint32_t ring_end = 0;
    if (ring) {
        movie::GuestRingbuffer record = ring.load();
        // The ring's record names its owner by the address of the handle word, the same key the
        // instance is stored under.
        record.mpeg_handle = handle.address();
        ring.store(record);
        ring_start = record.data;
        ring_end = record.data_end;
    }
    // The mark and three words take 8 + 12 = 20 bytes. If they do not lie in guest memory the
    // record is left out, and creation goes on.
    if (memory.contains(library, kWorkAreaMark.size() + 12)) {
        memory.copy_in(library, kWorkAreaMark);
        const std::uint32_t words[3] = {kNoStream, ring_start, ring_end};
        for (std::uint32_t i = 0; i < 3; ++i)
            memory.store32(library + static_cast<std::uint32_t>(kWorkAreaMark.size()) + 4 * i,
                           words[i]);
    }
    auto instance = std::make_unique<MpegInstance>();
    instance->handle = handle.address();
    instance->record = library;
    instance->ring = ring.address();
    instance->frame_width = frame_width;
    // The count comes from the last header read by sceMpegQueryStreamOffset, which may have run
    // before this instance existed. The ring feed compares it with the packs read to know when the
    // stream has ended.
    instance->total_packs = mpeg.stream_packs;
    // The guest's word receives the record's address, while the lookup key remains the address of
    // the word itself.
    handle.store(library);
    // A decoder that does not open is logged once and does not fail the call, so the game runs on
    // without pictures.
    if (!instance->avc.open())
        log_once("mpeg-avc", "[mpeg] the H.264 decoder could not be opened; movies will be black");
    // The state takes ownership here; creating again with the same handle word destroys the
    // instance stored before.
    mpeg.instances[handle.address()] = std::move(instance);
    return answer_after_wait(0);
}

// Erasing an unknown handle does nothing and is answered the same way. Once the last instance is
// gone, mpeg_active turns false.
MpegAnswer destroy(MpegState& mpeg, std::uint32_t handle) {
    mpeg.instances.erase(handle);
    return answer_after_wait(0);
}

// Besides answering the offset, this call records how many packs the stream holds, which later
// tells the ring feed when to signal the end of the stream to the demultiplexer.
MpegAnswer query_stream_offset(MpegState& mpeg, std::uint32_t handle,
                               CheckedPtr<GuestPsmfStart> header, Word offset) {
    if (header.null() || offset.null()) return answer(kIllegalAddress);
    const GuestPsmfStart start = header.load();
    // A header without the mark gives an offset of 0 and an error, and leaves the recorded pack
    // counts as they were.
    if (start.magic != kPsmfMagic) {
        offset.store(0);
        return answer(movie::kMpegErrorBadHandle);
    }
    const std::uint32_t stream_offset = from_be32(start.stream_offset_be);
    const std::uint32_t size = from_be32(start.stream_size_be);
    // The size is in bytes and a pack has 2048 of them, so the shift by 11 counts packs: 0x200000
    // bytes are 1024. The count is kept for instances still to be created, and the next line gives
    // it to one that already exists.
    mpeg.stream_packs = size >> 11;
    if (MpegInstance* instance = mpeg.find_instance(handle)) instance->total_packs = size >> 11;
    offset.store(stream_offset);
    return {0, "offset=" + std::to_string(stream_offset)};
}

MpegAnswer query_stream_size(CheckedPtr<GuestPsmfStart> header, Word size_out) {
    if (header.null() || size_out.null()) return answer(kIllegalAddress);
    const std::uint32_t size = from_be32(header.load().stream_size_be);
    // The stream must be a whole number of 2048-byte packs: 4096 passes, while 5000 leaves 904
    // over and is refused without writing the output.
    if ((size & 0x7FF) != 0) return {movie::kMpegErrorBadHandle, "size=" + std::to_string(size)};
    size_out.store(size);
    return {0, "size=" + std::to_string(size)};
}

// Makes a stream handle shaped like an address inside the library's record: the first is the
// record plus 0x12C0, the second the record plus 0x1700. Nothing is written there; the type is
// kept in the instance. An unknown instance gives 0.
MpegAnswer regist_stream(MpegState& mpeg, std::uint32_t handle, std::uint32_t stream_type) {
    MpegInstance* instance = mpeg.find_instance(handle);
    if (instance == nullptr) return answer(0);
    const std::uint32_t stream = instance->record + kFirstStreamOffset +
                                 kStreamStride * static_cast<std::uint32_t>(instance->stream_count);
    // Not lowered by unregist_stream, so a removed stream's handle is not given to a later one.
    ++instance->stream_count;
    instance->streams[stream] = stream_type;
    return answer(stream);
}

MpegAnswer unregist_stream(MpegState& mpeg, std::uint32_t handle, std::uint32_t stream) {
    if (MpegInstance* instance = mpeg.find_instance(handle)) instance->streams.erase(stream);
    return answer(0);
}

// Reserves nothing and answers the same number each time; the matching free call has nothing to
// release.
MpegAnswer malloc_avc_es_buf() { return answer(1); }

// Marks the unit as empty: all stamp words are set to all ones and the size to 0. The buffer word
// is given here and survives later fetches.
MpegAnswer init_au(std::uint32_t, std::uint32_t es_buffer, CheckedPtr<GuestAccessUnit> au) {
    if (au.null()) return answer(kIllegalAddress);
    au.store({kNoStamp, kNoStamp, kNoStamp, kNoStamp, es_buffer, 0});
    return answer(0);
}

// Both sizes are fixed, and neither is written if one of the pointers is null. The output size
// equals the block that atrac_decode writes.
MpegAnswer query_atrac_es_size(std::uint32_t, Word es_size, Word out_size) {
    if (es_size.null() || out_size.null()) return answer(kIllegalAddress);
    es_size.store(kAtracEsSize);
    out_size.store(kAtracOutSize);
    return answer(0);
}

// Discards the units still in the demultiplexer, the video decoder's state and both pending units,
// so a decode must be preceded by a new fetch. The ring's record and the registered streams are
// not touched.
MpegAnswer flush_all_stream(MpegState& mpeg, std::uint32_t handle) {
    if (MpegInstance* instance = mpeg.find_instance(handle)) {
        instance->demuxer.reset();
        instance->avc.reset();
        instance->video_unit.reset();
        instance->audio_unit.reset();
    }
    return answer(0);
}

// The unit's stamps and size into its record; the buffer word stays.
void write_au_record(GuestPtr<GuestAccessUnit> au, const movie::AccessUnit& unit) {
    // Loaded first and stored back whole, because the guest's buffer word has to survive.
    GuestAccessUnit record = au.load();
    // The unsigned form splits cleanly into two words: a stamp of 90000 gives high 0 and low
    // 90000, and -1 gives 0xFFFFFFFF in both, the same pattern init_au writes for no stamp.
    const auto pts = static_cast<std::uint64_t>(unit.pts);
    const auto dts = static_cast<std::uint64_t>(unit.dts);
    record.pts_high = static_cast<std::uint32_t>(pts >> 32);
    record.pts_low = static_cast<std::uint32_t>(pts);
    record.dts_high = static_cast<std::uint32_t>(dts >> 32);
    record.dts_low = static_cast<std::uint32_t>(dts);
    record.size = static_cast<std::uint32_t>(unit.data.size());
    au.store(record);
}

// Moves the next video unit from the demultiplexer to the instance's pending slot, where the video
// decode calls look for it. The guest receives stamps and a size but not the unit's bytes.
MpegAnswer get_avc_au(quorvex::Runtime& runtime, MpegState& mpeg, std::uint32_t handle,
                      std::uint32_t, CheckedPtr<GuestAccessUnit> au, Word attribute) {
    MpegInstance* instance = mpeg.find_instance(handle);
    if (instance == nullptr) return answer(movie::kMpegErrorBadHandle);
    // The feed takes packs out of the ring until a unit is complete. If the ring runs dry first,
    // the guest gets the no-data answer and can fill the ring and ask again; packs already taken
    // stay in the demultiplexer.
    if (!movie::feed_video_units(runtime, *instance)) return answer(movie::kMpegErrorNoData);
    // The feed has just reported a unit ready, so there is one to pop. A pending unit that was
    // never decoded is replaced.
    instance->video_unit = instance->demuxer.pop_video();
    const movie::AccessUnit& unit = *instance->video_unit;
    if (au) write_au_record(au, unit);
    if (attribute) attribute.store(1);
    return {0, "pts=" + std::to_string(unit.pts) + " size=" + std::to_string(unit.data.size())};
}

// The audio counterpart of get_avc_au. It feeds from the same ring into the same demultiplexer, so
// packs read while looking for audio can also bring video units nearer, and the other way round.
MpegAnswer get_atrac_au(quorvex::Runtime& runtime, MpegState& mpeg, std::uint32_t handle,
                        std::uint32_t, CheckedPtr<GuestAccessUnit> au, Word attribute) {
    MpegInstance* instance = mpeg.find_instance(handle);
    if (instance == nullptr) return answer(movie::kMpegErrorBadHandle);
    if (!movie::feed_audio_units(runtime, *instance)) return answer(movie::kMpegErrorNoData);
    // atrac_decode refuses to run until this slot is filled and empties it afterwards, so each
    // block needs its own fetch.
    instance->audio_unit = instance->demuxer.pop_audio();
    const movie::AccessUnit& unit = *instance->audio_unit;
    if (au) write_au_record(au, unit);
    // Audio units report 0 where video units report 1.
    if (attribute) attribute.store(0);
    return {0, "pts=" + std::to_string(unit.pts)};
}

constexpr MpegFunction kLibraryFunctions[] = {
    mpeg_function<&nothing>("sceMpegInit", 0),
    mpeg_function<&nothing>("sceMpegFinish", 0),
    mpeg_function<&query_mem_size>("sceMpegQueryMemSize", 1),
    mpeg_function<&create>("sceMpegCreate", 7),
    mpeg_function<&destroy>("sceMpegDelete", 1),
    mpeg_function<&query_stream_offset>("sceMpegQueryStreamOffset", 3),
    mpeg_function<&query_stream_size>("sceMpegQueryStreamSize", 2),
    mpeg_function<&regist_stream>("sceMpegRegistStream", 3),
    mpeg_function<&unregist_stream>("sceMpegUnRegistStream", 2),
    mpeg_function<&malloc_avc_es_buf>("sceMpegMallocAvcEsBuf", 1),
    mpeg_function<&nothing>("sceMpegFreeAvcEsBuf", 2),
    mpeg_function<&init_au>("sceMpegInitAu", 3),
    mpeg_function<&query_atrac_es_size>("sceMpegQueryAtracEsSize", 3),
    mpeg_function<&flush_all_stream>("sceMpegFlushAllStream", 1),
    mpeg_function<&get_avc_au>("sceMpegGetAvcAu", 4),
    mpeg_function<&get_atrac_au>("sceMpegGetAtracAu", 4),
};

void register_library(HleRegistrar& registrar) {
    for (const MpegFunction& function : kLibraryFunctions)
        movie::add_mpeg_function(registrar, kModule, function);
}

// Set-up and clean-up calls that a game must see succeed even when no movie can play.
constexpr std::string_view kSkipAnsweringZero[] = {
    "sceMpegInit",         "sceMpegFinish",         "sceMpegDelete",
    "sceMpegRegistStream", "sceMpegUnRegistStream", "sceMpegFlushAllStream",
    "sceMpegInitAu",       "sceMpegAvcInitYCbCr",   "sceMpegRingbufferDestruct",
    "sceMpegFreeAvcEsBuf", "sceMpegAvcDecodeMode",
};
// Calls that would deliver data. Their no-data answer makes a playback loop take the stream as
// finished.
constexpr std::string_view kSkipAnsweringNoData[] = {
    "sceMpegGetAvcAu",        "sceMpegGetAtracAu",     "sceMpegAvcDecode",
    "sceMpegAtracDecode",     "sceMpegAvcDecodeYCbCr", "sceMpegAvcDecodeStopYCbCr",
    "sceMpegAvcDecodeDetail", "sceMpegAvcDecodeStop",  "sceMpegAvcConvertToYuv420",
};

std::uint32_t skip_answering_zero() { return 0; }

std::uint32_t skip_answering_no_data() {
    // A game may call these over and over, so the message is printed once.
    log_once("mpeg-skip", "[mpeg] built without FFmpeg; reporting the stream as finished");
    return movie::kMpegErrorNoData;
}

// Without the decoders a game's movie ends at once instead of waiting for pictures.
void register_movie_skip(HleRegistrar& registrar) {
    for (const std::string_view name : kSkipAnsweringZero)
        registrar.try_add<&skip_answering_zero>(kModule, name);
    for (const std::string_view name : kSkipAnsweringNoData)
        registrar.try_add<&skip_answering_no_data>(kModule, name);
}

}  // namespace

void register_mpeg(HleRegistrar& registrar) {
    Kernel& run = registrar.target_kernel();
    // The guard lives in the run's parts, so the kernel it refers to outlives it.
    fast_loading::set_movie_guard(run, [&run] { return mpeg_active(run); });
    // Pictures decode without the movie decoders.
    movie::register_jpeg_decoder(registrar);
    if (!movie::avc_decoder_available() || !movie::atrac_decoder_available()) {
        register_movie_skip(registrar);
        return;
    }
    movie::register_ringbuffer(registrar);
    register_library(registrar);
    movie::register_decoding(registrar);
    movie::register_jpeg(registrar);
}

// True while at least one instance exists. The state may be absent because no movie call has
// needed it yet, which counts as inactive.
bool mpeg_active(const Kernel& k) {
    const MpegState* mpeg = k.parts().find<MpegState>();
    return mpeg != nullptr && !mpeg->instances.empty();
}

}  // namespace varnel
