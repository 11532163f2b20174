#include "movie/mpeg_service.h"

#include <string>

#include "hle/kernel/fast_loading.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "movie/decoder_probe.h"
#include "movie/mpeg_state.h"
#include "platform/log_once.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

using movie::MpegAnswer;
using movie::MpegArgs;
using movie::MpegFunction;
using movie::MpegInstance;

constexpr std::string_view kModule = "sceMpeg";
constexpr std::uint32_t kLibraryMemSize = 0x10000;
constexpr std::uint32_t kErrorWorkAreaTooSmall = 0x80610022;
constexpr std::uint32_t kPsmfMagic = 0x464D5350;  // "PSMF" read as a little-endian word
constexpr std::uint32_t kHandleOffset = 48;
constexpr std::uint32_t kFirstStreamOffset = 256;
constexpr std::uint32_t kStreamStride = 16;
constexpr std::uint32_t kRingHandleField = 40;
constexpr std::uint32_t kAtracEsSize = 2112;
constexpr std::uint32_t kAtracOutSize = 8192;
constexpr std::uint32_t kNoStamp = 0xFFFFFFFF;

std::uint32_t read_be32(const quorvex::GuestMemory& memory, std::uint32_t address) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) value = value << 8 | memory.load8(address + i);
    return value;
}

MpegAnswer answer(std::uint32_t result) { return {result, {}}; }

MpegAnswer query_mem_size(quorvex::Runtime&, const MpegArgs&) { return answer(kLibraryMemSize); }
MpegAnswer nothing(quorvex::Runtime&, const MpegArgs&) { return answer(0); }

MpegAnswer create(quorvex::Runtime& runtime, const MpegArgs& args) {
    if (args[2] <= 0xFFFF) return answer(kErrorWorkAreaTooSmall);
    quorvex::GuestMemory& memory = runtime.memory();
    auto instance = std::make_unique<MpegInstance>();
    instance->handle = args[0];
    instance->work_area = args[1];
    instance->ring = args[3];
    instance->frame_width = args[4];
    instance->total_packs = movie::mpeg_state().stream_packs;
    memory.store32(args[0], args[1] + kHandleOffset);
    if (args[3] != 0) memory.store32(args[3] + kRingHandleField, args[0]);
    if (!instance->avc.open())
        log_once("mpeg-avc", "[mpeg] the H.264 decoder could not be opened; movies will be black");
    movie::mpeg_state().instances[args[0]] = std::move(instance);
    return answer(0);
}

MpegAnswer destroy(quorvex::Runtime&, const MpegArgs& args) {
    movie::mpeg_state().instances.erase(args[0]);
    return answer(0);
}

MpegAnswer query_stream_offset(quorvex::Runtime& runtime, const MpegArgs& args) {
    quorvex::GuestMemory& memory = runtime.memory();
    if (memory.load32(args[1]) != kPsmfMagic) {
        memory.store32(args[2], 0);
        return answer(movie::kMpegErrorBadHandle);
    }
    const std::uint32_t offset = read_be32(memory, args[1] + 8);
    const std::uint32_t size = read_be32(memory, args[1] + 12);
    movie::mpeg_state().stream_packs = size >> 11;
    if (MpegInstance* instance = movie::find_instance(args[0])) instance->total_packs = size >> 11;
    memory.store32(args[2], offset);
    return {0, "offset=" + std::to_string(offset)};
}

MpegAnswer query_stream_size(quorvex::Runtime& runtime, const MpegArgs& args) {
    quorvex::GuestMemory& memory = runtime.memory();
    const std::uint32_t size = read_be32(memory, args[0] + 12);
    if ((size & 0x7FF) != 0) return {movie::kMpegErrorBadHandle, "size=" + std::to_string(size)};
    memory.store32(args[1], size);
    return {0, "size=" + std::to_string(size)};
}

MpegAnswer regist_stream(quorvex::Runtime&, const MpegArgs& args) {
    MpegInstance* instance = movie::find_instance(args[0]);
    if (instance == nullptr) return answer(0);
    const std::uint32_t handle = instance->work_area + kFirstStreamOffset +
                                 kStreamStride * static_cast<std::uint32_t>(instance->stream_count);
    ++instance->stream_count;
    instance->streams[handle] = args[1];
    return answer(handle);
}

MpegAnswer unregist_stream(quorvex::Runtime&, const MpegArgs& args) {
    if (MpegInstance* instance = movie::find_instance(args[0])) instance->streams.erase(args[1]);
    return answer(0);
}

MpegAnswer malloc_avc_es_buf(quorvex::Runtime&, const MpegArgs&) { return answer(1); }

MpegAnswer init_au(quorvex::Runtime& runtime, const MpegArgs& args) {
    quorvex::GuestMemory& memory = runtime.memory();
    for (std::uint32_t i = 0; i < 4; ++i) memory.store32(args[2] + 4 * i, kNoStamp);
    memory.store32(args[2] + 16, args[1]);
    memory.store32(args[2] + 20, 0);
    return answer(0);
}

MpegAnswer query_atrac_es_size(quorvex::Runtime& runtime, const MpegArgs& args) {
    runtime.memory().store32(args[1], kAtracEsSize);
    runtime.memory().store32(args[2], kAtracOutSize);
    return answer(0);
}

MpegAnswer flush_all_stream(quorvex::Runtime&, const MpegArgs& args) {
    if (MpegInstance* instance = movie::find_instance(args[0])) {
        instance->demuxer.reset();
        instance->avc.reset();
        instance->video_unit.reset();
        instance->audio_unit.reset();
    }
    return answer(0);
}

void write_stamp(quorvex::GuestMemory& memory, std::uint32_t address, std::int64_t stamp) {
    const auto bits = static_cast<std::uint64_t>(stamp);
    memory.store32(address, static_cast<std::uint32_t>(bits >> 32));
    memory.store32(address + 4, static_cast<std::uint32_t>(bits));
}

void write_au_record(quorvex::GuestMemory& memory, std::uint32_t record,
                     const movie::AccessUnit& unit) {
    write_stamp(memory, record, unit.pts);
    write_stamp(memory, record + 8, unit.dts);
    memory.store32(record + 20, static_cast<std::uint32_t>(unit.data.size()));
}

MpegAnswer get_avc_au(quorvex::Runtime& runtime, const MpegArgs& args) {
    MpegInstance* instance = movie::find_instance(args[0]);
    if (instance == nullptr) return answer(movie::kMpegErrorBadHandle);
    if (!movie::feed_video_units(runtime, *instance)) return answer(movie::kMpegErrorNoData);
    instance->video_unit = instance->demuxer.pop_video();
    const movie::AccessUnit& unit = *instance->video_unit;
    if (args[2] != 0) write_au_record(runtime.memory(), args[2], unit);
    if (args[3] != 0) runtime.memory().store32(args[3], 1);
    return {0, "pts=" + std::to_string(unit.pts) + " size=" + std::to_string(unit.data.size())};
}

MpegAnswer get_atrac_au(quorvex::Runtime& runtime, const MpegArgs& args) {
    MpegInstance* instance = movie::find_instance(args[0]);
    if (instance == nullptr) return answer(movie::kMpegErrorBadHandle);
    if (!movie::feed_audio_units(runtime, *instance)) return answer(movie::kMpegErrorNoData);
    instance->audio_unit = instance->demuxer.pop_audio();
    const movie::AccessUnit& unit = *instance->audio_unit;
    if (args[2] != 0) write_au_record(runtime.memory(), args[2], unit);
    if (args[3] != 0) runtime.memory().store32(args[3], 0);
    return {0, "pts=" + std::to_string(unit.pts)};
}

constexpr MpegFunction kLibraryFunctions[] = {
    {"sceMpegInit", &nothing, 0},
    {"sceMpegFinish", &nothing, 0},
    {"sceMpegQueryMemSize", &query_mem_size, 1},
    {"sceMpegCreate", &create, 7},
    {"sceMpegDelete", &destroy, 1},
    {"sceMpegQueryStreamOffset", &query_stream_offset, 3},
    {"sceMpegQueryStreamSize", &query_stream_size, 2},
    {"sceMpegRegistStream", &regist_stream, 3},
    {"sceMpegUnRegistStream", &unregist_stream, 2},
    {"sceMpegMallocAvcEsBuf", &malloc_avc_es_buf, 1},
    {"sceMpegFreeAvcEsBuf", &nothing, 2},
    {"sceMpegInitAu", &init_au, 3},
    {"sceMpegQueryAtracEsSize", &query_atrac_es_size, 3},
    {"sceMpegFlushAllStream", &flush_all_stream, 1},
    {"sceMpegGetAvcAu", &get_avc_au, 4},
    {"sceMpegGetAtracAu", &get_atrac_au, 4},
};

void register_library(HleRegistrar& registrar) {
    for (const MpegFunction& function : kLibraryFunctions)
        movie::add_mpeg_function(registrar, kModule, function);
}

constexpr std::string_view kSkipAnsweringZero[] = {
    "sceMpegInit",         "sceMpegFinish",         "sceMpegDelete",
    "sceMpegRegistStream", "sceMpegUnRegistStream", "sceMpegFlushAllStream",
    "sceMpegInitAu",       "sceMpegAvcInitYCbCr",   "sceMpegRingbufferDestruct",
    "sceMpegFreeAvcEsBuf", "sceMpegAvcDecodeMode",
};
constexpr std::string_view kSkipAnsweringNoData[] = {
    "sceMpegGetAvcAu",        "sceMpegGetAtracAu",     "sceMpegAvcDecode",
    "sceMpegAtracDecode",     "sceMpegAvcDecodeYCbCr", "sceMpegAvcDecodeStopYCbCr",
    "sceMpegAvcDecodeDetail", "sceMpegAvcDecodeStop",  "sceMpegAvcConvertToYuv420",
};

// Without the decoders a game's movie ends at once instead of waiting for pictures.
void register_movie_skip(HleRegistrar& registrar) {
    for (const std::string_view name : kSkipAnsweringZero)
        registrar.try_add(kModule, name, [](quorvex::Runtime&, quorvex::AllegrexContext& context) {
            kernel().finish(context, 0);
        });
    for (const std::string_view name : kSkipAnsweringNoData)
        registrar.try_add(kModule, name, [](quorvex::Runtime&, quorvex::AllegrexContext& context) {
            log_once("mpeg-skip", "[mpeg] built without FFmpeg; reporting the stream as finished");
            kernel().finish(context, movie::kMpegErrorNoData);
        });
}

}  // namespace

void register_mpeg(HleRegistrar& registrar) {
    // A new run knows no instance or picture of an earlier one.
    movie::mpeg_state() = {};
    fast_loading::set_movie_guard([] { return mpeg_active(); });
    if (!movie::avc_decoder_available() || !movie::atrac_decoder_available()) {
        register_movie_skip(registrar);
        return;
    }
    movie::register_ringbuffer(registrar);
    register_library(registrar);
    movie::register_decoding(registrar);
    movie::register_jpeg(registrar);
}

bool mpeg_active() { return !movie::mpeg_state().instances.empty(); }

}  // namespace varnel
