#pragma once
// The state the "sceMpeg" handlers share: the guest's MPEG instances, the pack count of the
// last stream header and the pictures written in YCbCr form; the argument registers of a call
// and the traced finish every handler answers through.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/atrac_decoder.h"
#include "movie/avc_decoder.h"
#include "movie/picture.h"
#include "movie/psmf_demuxer.h"

namespace quorvex {
class Runtime;
struct AllegrexContext;
}  // namespace quorvex

namespace varnel {
class HleRegistrar;
}

namespace varnel::movie {

inline constexpr std::uint32_t kMpegErrorBadHandle = 0x806101fe;
inline constexpr std::uint32_t kMpegErrorNoData = 0x80618001;
inline constexpr std::uint32_t kMpegPackSize = 2048;

struct MpegInstance {
    std::uint32_t handle = 0;
    std::uint32_t work_area = 0;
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

struct MpegState {
    std::map<std::uint32_t, std::unique_ptr<MpegInstance>> instances;
    std::uint32_t stream_packs = 0;
    std::map<std::uint32_t, Picture> pictures;
};

MpegState& mpeg_state();
MpegInstance* find_instance(std::uint32_t handle);

// a0..a3, t0, t1, t2 of the call.
struct MpegArgs {
    std::array<std::uint32_t, 7> reg{};
    std::uint32_t operator[](std::size_t index) const { return reg[index]; }
};
MpegArgs read_mpeg_args(const quorvex::AllegrexContext& context);

bool mpeg_trace_on();
// The "[mpeg] " trace line (the first `shown` argument registers) when tracing, then finish.
void finish_mpeg_traced(quorvex::AllegrexContext& context, std::string_view name,
                        const MpegArgs& args, std::size_t shown, std::uint32_t result,
                        std::string_view detail);

// What a handler that answers at once gives back.
struct MpegAnswer {
    std::uint32_t result = 0;
    std::string detail;
};
using MpegHandler = MpegAnswer (*)(quorvex::Runtime&, const MpegArgs&);
struct MpegFunction {
    std::string_view name;
    MpegHandler handler;
    std::size_t traced;
};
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
