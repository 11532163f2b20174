#pragma once
// The state the "sceMpeg" functions share, a part of the run: the guest's MPEG instances, the
// pack count of the last stream header and the pictures written in YCbCr form; and how each
// function is bound with its trace line.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "audio/atrac_decoder.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/run_parts.h"
#include "movie/avc_decoder.h"
#include "movie/picture.h"
#include "movie/psmf_demuxer.h"

namespace varnel::movie {

inline constexpr std::uint32_t kMpegErrorBadHandle = 0x806101fe;
inline constexpr std::uint32_t kMpegErrorNoData = 0x80618001;
inline constexpr std::uint32_t kMpegPackSize = 2048;

struct MpegInstance {
    std::uint32_t handle = 0;
    std::uint32_t record = 0;  // the library's record in the work area: what the handle points at
    std::uint32_t ring = 0;
    std::uint32_t total_packs = 0;
    std::uint32_t packs_read = 0;
    std::map<std::uint32_t, std::uint32_t> streams;
    std::int32_t stream_count = 0;
    PsmfDemuxer demuxer;
    AvcDecoder avc;
    audio::AtracDecoder atrac;
    std::optional<AccessUnit> video_unit;
    std::optional<AccessUnit> audio_unit;
    Picture picture;
    std::uint64_t frames_decoded = 0;
    std::uint32_t frame_width = 0;
    std::uint32_t pixel_mode = 3;
};

// The guest's ring-buffer record, little-endian words.
struct GuestRingbuffer {
    std::uint32_t capacity;
    std::uint32_t read_index;
    std::uint32_t write_index;
    std::uint32_t filled;
    std::uint32_t pack_size;
    std::uint32_t data;
    std::uint32_t callback;
    std::uint32_t callback_argument;
    std::uint32_t data_end;
    std::uint32_t reserved;
    std::uint32_t mpeg_handle;
    std::uint32_t gp;  // the constructing caller's $gp: the fill callback runs with it
};

struct MpegState : RunPart {
    std::map<std::uint32_t, std::unique_ptr<MpegInstance>> instances;
    std::uint32_t stream_packs = 0;
    std::map<std::uint32_t, Picture> pictures;

    MpegInstance* find_instance(std::uint32_t handle) const;
};

bool mpeg_trace_on();
// How the trace lines of the library begin; its hooks print "[mpeg] name(...) -> result detail".
inline constexpr char kMpegTag[] = "[mpeg]";

// What a function that answers at once gives back: the result, and the detail of its line.
using MpegAnswer = HleAnswer;
// A function of the library: its name, how it is added (a typed function on the binder) and how
// many argument words its trace line shows.
struct MpegFunction {
    std::string_view name;
    void (HleRegistrar::*add)(std::string_view module, std::string_view name);
    std::size_t traced;
};
template <auto Function>
constexpr MpegFunction mpeg_function(std::string_view name, std::size_t traced) {
    return {name, &HleRegistrar::add<Function>, traced};
}
// Adds the function with the trace hook of its line while the trace is on.
void add_mpeg_function(HleRegistrar& registrar, std::string_view module,
                       const MpegFunction& function);

// Moves packs from the instance's ring into its demultiplexer until a unit of the kind is
// queued; whether one is.
bool feed_video_units(quorvex::Runtime& runtime, MpegInstance& instance);
bool feed_audio_units(quorvex::Runtime& runtime, MpegInstance& instance);

void register_ringbuffer(HleRegistrar& registrar);
void register_decoding(HleRegistrar& registrar);
void register_jpeg(HleRegistrar& registrar);

}  // namespace varnel::movie
