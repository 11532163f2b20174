// The decoding half of "sceMpeg": pending video units into RGB frame buffers or planar YCbCr
// buffers (converted later from the picture store), audio units into 16-bit stereo blocks; and
// "sceJpeg"'s one colour conversion.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "hle/kernel/hle_registrar.h"
#include "movie/mpeg_state.h"
#include "movie/picture_pixels.h"
#include "movie/vram_picture.h"
#include "platform/log_once.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"

namespace varnel::movie {
namespace {

constexpr std::uint32_t kAtracBlockFrames = 2048;
constexpr std::uint32_t kAtracBlockBytes = kAtracBlockFrames * 4;
constexpr std::uint32_t kAtracFrameHeaderBytes = 8;
constexpr std::uint32_t kRefused = 0xFFFFFFFF;

MpegAnswer answer(std::uint32_t result, std::string detail = {}) {
    return {result, std::move(detail)};
}

// The pending video unit, consumed whatever the decoder makes of it.
bool decode_pending_video(MpegInstance& instance) {
    if (!instance.video_unit) return false;
    const bool decoded = instance.avc.decode(instance.video_unit->data, instance.picture);
    instance.video_unit.reset();
    if (decoded) ++instance.frames_decoded;
    return decoded;
}

std::uint32_t row_length(const MpegInstance& instance, std::uint32_t given) {
    if (given != 0) return given;
    if (instance.frame_width != 0) return instance.frame_width;
    return static_cast<std::uint32_t>(instance.picture.width);
}

void store_flag(quorvex::GuestMemory& memory, std::uint32_t address, bool decoded) {
    if (address != 0) memory.store32(address, decoded ? 1 : 0);
}

void store_ycbcr_picture(quorvex::GuestMemory& memory, std::uint32_t address,
                         const Picture& picture) {
    memory.copy_in(address, picture.y);
    memory.copy_in(address + static_cast<std::uint32_t>(picture.y.size()), picture.cb);
    memory.copy_in(address + static_cast<std::uint32_t>(picture.y.size() + picture.cb.size()),
                   picture.cr);
    mpeg_state().pictures[address] = picture;
}

const Picture* stored_picture(std::uint32_t address) {
    const auto found = mpeg_state().pictures.find(address);
    return found != mpeg_state().pictures.end() ? &found->second : nullptr;
}

MpegAnswer decode_mode(quorvex::Runtime& runtime, const MpegArgs& args) {
    MpegInstance* instance = find_instance(args[0]);
    if (instance == nullptr || args[1] == 0) return answer(kRefused);
    const std::uint32_t mode = runtime.memory().load32(args[1] + 4);
    if (mode <= 3) instance->pixel_mode = mode;
    return answer(0, "pixel mode " + std::to_string(mode));
}

MpegAnswer avc_decode(quorvex::Runtime& runtime, const MpegArgs& args) {
    MpegInstance* instance = find_instance(args[0]);
    if (instance == nullptr) return answer(kMpegErrorBadHandle);
    quorvex::GuestMemory& memory = runtime.memory();
    const bool decoded = decode_pending_video(*instance);
    std::string detail = "none";
    if (decoded) {
        const std::uint32_t destination = memory.load32(args[3]);
        const std::uint32_t stride = row_length(*instance, args[2]);
        const Picture& picture = instance->picture;
        write_picture_pixels(memory, destination, stride, instance->pixel_mode, picture);
        show_picture_in_vram(runtime, destination, static_cast<std::uint32_t>(picture.width),
                             static_cast<std::uint32_t>(picture.height), stride,
                             instance->pixel_mode);
        detail = "picture " + std::to_string(instance->frames_decoded) + " width " +
                 std::to_string(stride) + " mode " + std::to_string(instance->pixel_mode) + " to " +
                 quorvex::hex32(destination);
    }
    store_flag(memory, args[4], decoded);
    return answer(0, std::move(detail));
}

MpegAnswer avc_decode_stop(quorvex::Runtime& runtime, const MpegArgs& args) {
    MpegInstance* instance = find_instance(args[0]);
    if (instance == nullptr) return answer(0);
    quorvex::GuestMemory& memory = runtime.memory();
    const bool drained = instance->avc.drain(instance->picture);
    if (drained)
        write_picture_pixels(memory, memory.load32(args[2]), row_length(*instance, args[1]),
                             instance->pixel_mode, instance->picture);
    store_flag(memory, args[3], drained);
    return answer(0);
}

MpegAnswer query_ycbcr_size(quorvex::Runtime& runtime, const MpegArgs& args) {
    runtime.memory().store32(args[4], (args[3] >> 1) * (args[2] >> 1) * 6 + 128);
    return answer(0);
}

MpegAnswer init_ycbcr(quorvex::Runtime&, const MpegArgs&) { return answer(0); }

MpegAnswer avc_decode_ycbcr(quorvex::Runtime& runtime, const MpegArgs& args) {
    MpegInstance* instance = find_instance(args[0]);
    if (instance == nullptr) return answer(kMpegErrorBadHandle);
    quorvex::GuestMemory& memory = runtime.memory();
    const bool decoded = decode_pending_video(*instance);
    if (decoded) store_ycbcr_picture(memory, memory.load32(args[2]), instance->picture);
    store_flag(memory, args[3], decoded);
    return answer(0, decoded ? "picture " + std::to_string(instance->frames_decoded) : "none");
}

MpegAnswer avc_decode_stop_ycbcr(quorvex::Runtime& runtime, const MpegArgs& args) {
    MpegInstance* instance = find_instance(args[0]);
    if (instance == nullptr) return answer(0);
    quorvex::GuestMemory& memory = runtime.memory();
    const bool drained = instance->avc.drain(instance->picture);
    if (drained) store_ycbcr_picture(memory, memory.load32(args[1]), instance->picture);
    store_flag(memory, args[2], drained);
    return answer(0);
}

MpegAnswer avc_decode_flush(quorvex::Runtime&, const MpegArgs& args) {
    MpegInstance* instance = find_instance(args[0]);
    if (instance == nullptr) return answer(kMpegErrorBadHandle);
    instance->video_unit.reset();
    instance->avc.reset();
    return answer(0);
}

MpegAnswer avc_decode_detail(quorvex::Runtime& runtime, const MpegArgs& args) {
    MpegInstance* instance = find_instance(args[0]);
    if (instance != nullptr && args[1] != 0) {
        quorvex::GuestMemory& memory = runtime.memory();
        memory.store32(args[1], 0);
        memory.store32(args[1] + 4, static_cast<std::uint32_t>(instance->frames_decoded));
        memory.store32(args[1] + 8, static_cast<std::uint32_t>(instance->picture.width));
        memory.store32(args[1] + 12, static_cast<std::uint32_t>(instance->picture.height));
    }
    return answer(0);
}

MpegAnswer convert_to_yuv420(quorvex::Runtime& runtime, const MpegArgs& args) {
    const Picture* picture = stored_picture(args[2]);
    if (picture == nullptr) return answer(0, "no picture");
    const Picture copy = *picture;  // the store may move its entries when a1 is added
    store_ycbcr_picture(runtime.memory(), args[1], copy);
    return answer(0);
}

MpegAnswer avc_csc(quorvex::Runtime& runtime, const MpegArgs& args) {
    MpegInstance* instance = find_instance(args[0]);
    const Picture* picture = stored_picture(args[1]);
    if (instance == nullptr || picture == nullptr || args[2] == 0 || args[3] == 0)
        return answer(instance != nullptr ? 0 : kMpegErrorBadHandle, "no picture");
    quorvex::GuestMemory& memory = runtime.memory();
    const std::uint32_t x = memory.load32(args[2]);
    const std::uint32_t y = memory.load32(args[2] + 4);
    const std::uint32_t width = memory.load32(args[2] + 8);
    const std::uint32_t height = memory.load32(args[2] + 12);
    const std::string range = std::to_string(x) + "," + std::to_string(y) + " " +
                              std::to_string(width) + "x" + std::to_string(height);
    if (x != 0 || y != 0 || width < static_cast<std::uint32_t>(picture->width) ||
        height < static_cast<std::uint32_t>(picture->height))
        log_once("mpeg-csc-range",
                 "[mpeg] sceMpegAvcCsc converts part of a picture: x=" + std::to_string(x) +
                     " y=" + std::to_string(y) + " " + std::to_string(width) + "x" +
                     std::to_string(height) + " (UNVERIFIED: converting all of it)");
    write_picture_pixels(memory, args[4], args[3], instance->pixel_mode, *picture);
    return answer(0, range);
}

MpegAnswer atrac_decode(quorvex::Runtime& runtime, const MpegArgs& args) {
    MpegInstance* instance = find_instance(args[0]);
    if (instance == nullptr) return answer(kMpegErrorBadHandle);
    std::array<std::int16_t, kAtracBlockFrames * 2> samples{};
    bool decoded = false;
    if (instance->audio_unit) {
        const std::uint64_t frame_bytes = instance->demuxer.audio_frame_size();
        if (!instance->atrac.is_open() && frame_bytes > kAtracFrameHeaderBytes) {
            const std::uint32_t channels = instance->demuxer.audio_channels();
            instance->atrac.open(audio::AtracCodec::atrac3plus, channels == 0 ? 1 : channels,
                                 static_cast<std::uint32_t>(frame_bytes - kAtracFrameHeaderBytes),
                                 {});
        }
        if (instance->atrac.is_open())
            decoded = instance->atrac.decode(instance->audio_unit->data, samples) != 0;
        instance->audio_unit.reset();
    }
    if (std::uint8_t* out = runtime.memory().raw_pointer(args[2], kAtracBlockBytes)) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto value = static_cast<std::uint16_t>(samples[i]);
            out[2 * i] = static_cast<std::uint8_t>(value);
            out[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    return answer(0, decoded ? std::string{} : "silent");
}

MpegAnswer jpeg_csc(quorvex::Runtime& runtime, const MpegArgs& args) {
    const Picture* picture = stored_picture(args[1]);
    if (picture == nullptr || args[3] < (args[2] >> 16)) return answer(0, "no picture");
    const std::uint32_t rows =
        std::min(static_cast<std::uint32_t>(picture->height), args[2] & 0xFFFF);
    const std::uint32_t pixels =
        std::min(static_cast<std::uint32_t>(picture->width), args[2] >> 16);
    std::vector<std::uint8_t> row(std::size_t{pixels} * 4);
    for (std::uint32_t r = 0; r < rows; ++r) {
        convert_picture_row(*picture, static_cast<std::int32_t>(r), pixels, row);
        runtime.memory().copy_in(args[0] + r * args[3] * 4, row);
    }
    return answer(0);
}

constexpr MpegFunction kDecodingFunctions[] = {
    {"sceMpegAvcDecodeMode", &decode_mode, 2},
    {"sceMpegAvcDecode", &avc_decode, 5},
    {"sceMpegAvcDecodeStop", &avc_decode_stop, 4},
    {"sceMpegAvcQueryYCbCrSize", &query_ycbcr_size, 5},
    {"sceMpegAvcInitYCbCr", &init_ycbcr, 5},
    {"sceMpegAvcDecodeYCbCr", &avc_decode_ycbcr, 4},
    {"sceMpegAvcDecodeStopYCbCr", &avc_decode_stop_ycbcr, 3},
    {"sceMpegAvcDecodeFlush", &avc_decode_flush, 1},
    {"sceMpegAvcDecodeDetail", &avc_decode_detail, 2},
    {"sceMpegAvcConvertToYuv420", &convert_to_yuv420, 4},
    {"sceMpegAvcCsc", &avc_csc, 5},
    {"sceMpegAtracDecode", &atrac_decode, 4},
};

}  // namespace

void register_decoding(HleRegistrar& registrar) {
    for (const MpegFunction& function : kDecodingFunctions)
        add_mpeg_function(registrar, "sceMpeg", function);
}

void register_jpeg(HleRegistrar& registrar) {
    add_mpeg_function(registrar, "sceJpeg", {"sceJpegCsc", &jpeg_csc, 5});
}

}  // namespace varnel::movie
