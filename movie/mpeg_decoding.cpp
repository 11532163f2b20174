// The decoding half of "sceMpeg": pending video units into RGB frame buffers or planar YCbCr
// buffers (converted later from the picture store), audio units into 16-bit stereo blocks; and
// "sceJpeg"'s one colour conversion.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "movie/jpeg_service.h"
#include "movie/mpeg_state.h"
#include "movie/picture_pixels.h"
#include "movie/vram_picture.h"
#include "platform/log_once.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"

namespace varnel::movie {
namespace {

// One decoded audio block holds 2048 stereo frames; with two 16-bit samples per frame that is 2048
// * 4 = 8192 bytes, the output size sceMpegQueryAtracEsSize reports to the guest.
constexpr std::uint32_t kAtracBlockFrames = 2048;
constexpr std::uint32_t kAtracBlockBytes = kAtracBlockFrames * 4;
// Counted in the demultiplexer's audio frame size but not in the block size the codec is opened
// with, so atrac_decode subtracts it.
constexpr std::uint32_t kAtracFrameHeaderBytes = 8;
constexpr std::uint32_t kRefused = 0xFFFFFFFF;
constexpr std::uint32_t kIllegalAddress = 0x800200D3;

using Word = CheckedPtr<std::uint32_t>;

// The decode mode record: a word the library keeps, then the pixel mode.
struct GuestDecodeMode {
    // Loaded with the record but not used by decode_mode.
    std::uint32_t unknown;
    std::uint32_t pixel_mode;
};

// What "sceMpegAvcDecodeDetail" fills in.
struct GuestDecodeDetail {
    // avc_decode_detail writes 0 here.
    std::uint32_t status;
    std::uint32_t frames_decoded;
    std::uint32_t width;
    std::uint32_t height;
};

// The part of a picture "sceMpegAvcCsc" converts.
struct GuestPictureRange {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t width;
    std::uint32_t height;
};

MpegAnswer answer(std::uint32_t result, std::string detail = {}) {
    return {result, std::move(detail)};
}

// The pending video unit, consumed whatever the decoder makes of it.
bool decode_pending_video(MpegInstance& instance) {
    // No unit is pending until sceMpegGetAvcAu hands one out, so a second decode call in a row
    // reports no picture instead of decoding the same unit twice.
    if (!instance.video_unit) return false;
    const bool decoded = instance.avc.decode(instance.video_unit->data, instance.picture);
    instance.video_unit.reset();
    // Counts pictures that came out of a pending unit; pictures drained by the two stop calls do
    // not raise it.
    if (decoded) ++instance.frames_decoded;
    return decoded;
}

// Pixels per row of the output, from the first source that is not 0: the caller's value, the frame
// width given to sceMpegCreate, then the picture's own width. With 0 given, a creation width of
// 512 and a picture 480 wide, rows lie 512 pixels apart.
std::uint32_t row_length(const MpegInstance& instance, std::uint32_t given) {
    if (given != 0) return given;
    if (instance.frame_width != 0) return instance.frame_width;
    return static_cast<std::uint32_t>(instance.picture.width);
}

// The flag is optional: a null pointer is skipped, otherwise it receives 1 for a picture and 0 for
// none.
void store_flag(Word flag, bool decoded) {
    if (flag) flag.store(decoded ? 1 : 0);
}

// Whether the picture's rows, `stride` pixels apart, lie in guest memory at `address`.
bool picture_fits(const quorvex::GuestMemory& memory, std::uint32_t address, std::uint32_t stride,
                  std::uint32_t mode, const Picture& picture) {
    // An empty picture writes nothing and so fits anywhere; without this exit the unsigned height
    // - 1 below would wrap for a height of 0.
    if (picture.height <= 0) return true;
    // Pixel mode 3 takes four bytes per pixel, the other modes two.
    const std::uint64_t bytes_per_pixel = mode == 3 ? 4 : 2;
    const std::uint64_t row =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(picture.width), stride) *
        bytes_per_pixel;
    // The last row counts only its pixels, not the gap after them, so a picture may end right at
    // the edge of memory. For 480x272 at stride 512 in mode 3 this is 271 * 512 * 4 + 480 * 4 =
    // 556928 bytes. The 64-bit arithmetic keeps a huge stride from wrapping into a small extent.
    const std::uint64_t extent =
        (static_cast<std::uint64_t>(picture.height) - 1) * stride * bytes_per_pixel + row;
    return memory.contains(address, extent);
}

// The space store_ycbcr_picture needs at its address; callers test this many bytes against guest
// memory before they store.
std::uint64_t ycbcr_bytes(const Picture& picture) {
    return picture.y.size() + picture.cb.size() + picture.cr.size();
}

// Writes the three planes back to back (Y, Cb, Cr) and keeps a host copy under the same address.
// The later conversions look the picture up by that address and take their samples from the copy,
// not from the guest's bytes. The caller must have checked that ycbcr_bytes fit.
void store_ycbcr_picture(quorvex::GuestMemory& memory, MpegState& mpeg, std::uint32_t address,
                         const Picture& picture) {
    memory.copy_in(address, picture.y);
    memory.copy_in(address + static_cast<std::uint32_t>(picture.y.size()), picture.cb);
    memory.copy_in(address + static_cast<std::uint32_t>(picture.y.size() + picture.cb.size()),
                   picture.cr);
    // A picture stored earlier at this address is replaced, so a guest that reuses its buffer
    // converts the newest one.
    mpeg.pictures[address] = picture;
}

// Finds a picture only by the exact address it was stored at; an address inside its planes gives
// null. The result points into the store, so it must not be relied on once the store gains an
// entry.
const Picture* stored_picture(const MpegState& mpeg, std::uint32_t address) {
    const auto found = mpeg.pictures.find(address);
    return found != mpeg.pictures.end() ? &found->second : nullptr;
}

// Sets the pixel format for the instance's later decodes and conversions. A mode above 3 is
// ignored but still answered with 0: after mode 3, a request for 5 leaves 3 in force.
MpegAnswer decode_mode(MpegState& mpeg, std::uint32_t handle, CheckedPtr<GuestDecodeMode> mode) {
    MpegInstance* instance = mpeg.find_instance(handle);
    if (instance == nullptr || mode.null()) return answer(kRefused);
    const std::uint32_t pixel_mode = mode.load().pixel_mode;
    if (pixel_mode <= 3) instance->pixel_mode = pixel_mode;
    return answer(0, "pixel mode " + std::to_string(pixel_mode));
}

// Decodes the unit that sceMpegGetAvcAu left pending and writes it as pixels. `buffer` does not
// point at the pixels but at a word holding their address. With no unit, or one that gives no
// picture, the call still answers 0 and the flag tells the guest that nothing was written.
MpegAnswer avc_decode(quorvex::Runtime& runtime, MpegState& mpeg, std::uint32_t handle,
                      std::uint32_t, std::uint32_t given_stride, Word buffer, Word flag) {
    MpegInstance* instance = mpeg.find_instance(handle);
    if (instance == nullptr) return answer(kMpegErrorBadHandle);
    // Tested before the decode, so this refusal leaves the unit pending for another call.
    if (buffer.null()) return answer(kIllegalAddress);
    quorvex::GuestMemory& memory = runtime.memory();
    const bool decoded = decode_pending_video(*instance);
    std::string detail = "none";
    if (decoded) {
        const std::uint32_t destination = buffer.load();
        // Worked out after the decode because the last fallback is the width of the picture just
        // decoded.
        const std::uint32_t stride = row_length(*instance, given_stride);
        const Picture& picture = instance->picture;
        // The whole extent is tested before the first pixel is written, so a refused picture
        // leaves no partial image in guest memory.
        if (!picture_fits(memory, destination, stride, instance->pixel_mode, picture))
            return answer(kIllegalAddress, "picture outside guest memory");
        write_picture_pixels(memory, destination, stride, instance->pixel_mode, picture);
        show_picture_in_vram(runtime, destination, static_cast<std::uint32_t>(picture.width),
                             static_cast<std::uint32_t>(picture.height), stride,
                             instance->pixel_mode);
        detail = "picture " + std::to_string(instance->frames_decoded) + " width " +
                 std::to_string(stride) + " mode " + std::to_string(instance->pixel_mode) + " to " +
                 quorvex::hex32(destination);
    }
    store_flag(flag, decoded);
    return answer(0, std::move(detail));
}

// Asks the decoder for a picture it still holds, without using a pending unit; a guest calls this
// at the end of a movie. Unlike avc_decode, an unknown handle is answered with 0.
MpegAnswer avc_decode_stop(quorvex::GuestMemory& memory, MpegState& mpeg, std::uint32_t handle,
                           std::uint32_t given_stride, Word buffer, Word flag) {
    MpegInstance* instance = mpeg.find_instance(handle);
    if (instance == nullptr) return answer(0);
    if (buffer.null()) return answer(kIllegalAddress);
    const bool drained = instance->avc.drain(instance->picture);
    const std::uint32_t stride = row_length(*instance, given_stride);
    // The destination and the extent matter only when a picture came out; with nothing drained the
    // call goes on to store a flag of 0.
    if (drained &&
        !picture_fits(memory, buffer.load(), stride, instance->pixel_mode, instance->picture))
        return answer(kIllegalAddress, "picture outside guest memory");
    if (drained)
        write_picture_pixels(memory, buffer.load(), stride, instance->pixel_mode,
                             instance->picture);
    store_flag(flag, drained);
    return answer(0);
}

// Bytes for a 4:2:0 picture plus 128 more: each 2x2 block needs four Y samples, one Cb and one Cr,
// hence the 6. For 480x272 that is 136 * 240 * 6 + 128 = 195968. An odd side is rounded down by
// the shift.
MpegAnswer query_ycbcr_size(std::uint32_t, std::uint32_t, std::uint32_t width, std::uint32_t height,
                            Word size) {
    if (size.null()) return answer(kIllegalAddress);
    size.store((height >> 1) * (width >> 1) * 6 + 128);
    return answer(0);
}

// Nothing has to be prepared, since the decode calls write the planes and record the picture
// themselves; the guest's buffer is left untouched.
MpegAnswer init_ycbcr() { return answer(0); }

// Consumes the same pending unit as avc_decode but stores planes instead of pixels. The address
// read from `buffer` then becomes the key by which avc_csc, convert_to_yuv420 and jpeg_csc find
// the picture.
MpegAnswer avc_decode_ycbcr(quorvex::GuestMemory& memory, MpegState& mpeg, std::uint32_t handle,
                            std::uint32_t, Word buffer, Word flag) {
    MpegInstance* instance = mpeg.find_instance(handle);
    if (instance == nullptr) return answer(kMpegErrorBadHandle);
    if (buffer.null()) return answer(kIllegalAddress);
    const bool decoded = decode_pending_video(*instance);
    // store_ycbcr_picture does no check of its own, so all three planes are tested here first.
    if (decoded && !memory.contains(buffer.load(), ycbcr_bytes(instance->picture)))
        return answer(kIllegalAddress, "picture outside guest memory");
    if (decoded) store_ycbcr_picture(memory, mpeg, buffer.load(), instance->picture);
    store_flag(flag, decoded);
    return answer(0, decoded ? "picture " + std::to_string(instance->frames_decoded) : "none");
}

// The planar counterpart of avc_decode_stop: a drained picture is written and recorded exactly as
// a decoded one, so it can be converted by its address afterwards.
MpegAnswer avc_decode_stop_ycbcr(quorvex::GuestMemory& memory, MpegState& mpeg,
                                 std::uint32_t handle, Word buffer, Word flag) {
    MpegInstance* instance = mpeg.find_instance(handle);
    if (instance == nullptr) return answer(0);
    if (buffer.null()) return answer(kIllegalAddress);
    const bool drained = instance->avc.drain(instance->picture);
    if (drained && !memory.contains(buffer.load(), ycbcr_bytes(instance->picture)))
        return answer(kIllegalAddress, "picture outside guest memory");
    if (drained) store_ycbcr_picture(memory, mpeg, buffer.load(), instance->picture);
    store_flag(flag, drained);
    return answer(0);
}

// Drops the pending video unit along with the decoder's state, so the next decode needs a new
// unit. Audio and the demultiplexer keep theirs; sceMpegFlushAllStream clears the demultiplexer
// and the pending audio unit as well.
MpegAnswer avc_decode_flush(MpegState& mpeg, std::uint32_t handle) {
    MpegInstance* instance = mpeg.find_instance(handle);
    if (instance == nullptr) return answer(kMpegErrorBadHandle);
    instance->video_unit.reset();
    instance->avc.reset();
    return answer(0);
}

// Reports the picture count and the size of the instance's current picture. An unknown handle or a
// null record writes nothing and is still answered with 0.
MpegAnswer avc_decode_detail(MpegState& mpeg, std::uint32_t handle,
                             CheckedPtr<GuestDecodeDetail> detail) {
    MpegInstance* instance = mpeg.find_instance(handle);
    if (instance != nullptr && detail)
        detail.store({0, static_cast<std::uint32_t>(instance->frames_decoded),
                      static_cast<std::uint32_t>(instance->picture.width),
                      static_cast<std::uint32_t>(instance->picture.height)});
    return answer(0);
}

// Samples are not changed: the stored picture is written again at `destination` and recorded there
// too, so a later conversion can name either address.
MpegAnswer convert_to_yuv420(quorvex::GuestMemory& memory, MpegState& mpeg, std::uint32_t,
                             std::uint32_t destination, std::uint32_t source) {
    const Picture* picture = stored_picture(mpeg, source);
    if (picture == nullptr) return answer(0, "no picture");
    // Tested before the copy, so a refusal changes neither guest memory nor the store.
    if (!memory.contains(destination, ycbcr_bytes(*picture))) return answer(kIllegalAddress);
    const Picture copy = *picture;  // the store may move its entries when the destination is added
    store_ycbcr_picture(memory, mpeg, destination, copy);
    return answer(0);
}

// Turns a picture stored by a YCbCr decode into pixels in the instance's pixel mode. `source`
// serves as the key into the picture store; the guest's planes at that address are not read.
MpegAnswer avc_csc(quorvex::GuestMemory& memory, MpegState& mpeg, std::uint32_t handle,
                   std::uint32_t source, CheckedPtr<GuestPictureRange> range_record,
                   std::uint32_t stride, std::uint32_t destination) {
    MpegInstance* instance = mpeg.find_instance(handle);
    const Picture* picture = stored_picture(mpeg, source);
    // Only an unknown handle is an error. An unknown source, a null range or a stride of 0 answers
    // 0 with nothing written. There is no fallback for the stride here, unlike row_length.
    if (instance == nullptr || picture == nullptr || range_record.null() || stride == 0)
        return answer(instance != nullptr ? 0 : kMpegErrorBadHandle, "no picture");
    const GuestPictureRange r = range_record.load();
    const std::string range = std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                              std::to_string(r.width) + "x" + std::to_string(r.height);
    if (r.x != 0 || r.y != 0 || r.width < static_cast<std::uint32_t>(picture->width) ||
        r.height < static_cast<std::uint32_t>(picture->height))
        log_once("mpeg-csc-range",
                 "[mpeg] sceMpegAvcCsc converts part of a picture: x=" + std::to_string(r.x) +
                     " y=" + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                     std::to_string(r.height) + " (UNVERIFIED: converting all of it)");
    if (!picture_fits(memory, destination, stride, instance->pixel_mode, *picture))
        return answer(kIllegalAddress, range);
    write_picture_pixels(memory, destination, stride, instance->pixel_mode, *picture);
    return answer(0, range);
}

// Answered when no audio unit is pending, either because sceMpegGetAtracAu has not delivered one
// or because the last decode used it up.
constexpr std::uint32_t kErrorNoAtracUnit = 0x807F00FD;

// Turns the pending audio unit into one block of 8192 bytes at `output`. The codec is opened on
// the first unit rather than at creation, because the frame size and channel count come from the
// demultiplexer.
MpegAnswer atrac_decode(quorvex::GuestMemory& memory, MpegState& mpeg, std::uint32_t handle,
                        std::uint32_t, std::uint32_t output) {
    MpegInstance* instance = mpeg.find_instance(handle);
    if (instance == nullptr) return answer(kMpegErrorBadHandle);
    // Only an access unit that sceMpegGetAtracAu handed out decodes.
    if (!instance->audio_unit) return answer(kErrorNoAtracUnit);
    // Starts as zeros, so a unit that cannot be decoded gives a block of silence rather than
    // leftover data.
    std::array<std::int16_t, kAtracBlockFrames * 2> samples{};
    bool decoded = false;
    if (instance->audio_unit) {
        const std::uint64_t frame_bytes = instance->demuxer.audio_frame_size();
        // The size test also protects the subtraction below from wrapping. A frame of 752 bytes
        // opens the codec with 744; a frame of 8 or fewer leaves it closed, and the block stays
        // silent.
        if (!instance->atrac.is_open() && frame_bytes > kAtracFrameHeaderBytes) {
            // A channel count of 0 opens the codec with one channel.
            const std::uint32_t channels = instance->demuxer.audio_channels();
            instance->atrac.open(audio::AtracCodec::atrac3plus, channels == 0 ? 1 : channels,
                                 static_cast<std::uint32_t>(frame_bytes - kAtracFrameHeaderBytes),
                                 {});
        }
        if (instance->atrac.is_open())
            decoded = instance->atrac.decode(instance->audio_unit->data, samples) != 0;
        // Used up even when decoding failed, so one bad unit costs one silent block and is not
        // tried again.
        instance->audio_unit.reset();
    }
    // The full block is asked for at once. Without a pointer to it the samples are dropped, and
    // the call still answers 0.
    if (std::uint8_t* out = memory.raw_pointer(output, kAtracBlockBytes)) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Going through the unsigned type gives the two's complement bytes, stored low byte
            // first whatever the host's order: -2 becomes 0xFFFE and is written as FE, FF.
            const auto value = static_cast<std::uint16_t>(samples[i]);
            out[2 * i] = static_cast<std::uint8_t>(value);
            out[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    return answer(0, decoded ? std::string{} : "silent");
}

// A picture the decoder wrote as YCbCr converts from the decoder's own copy; other planes are
// read from guest memory. Either way the caller waits, and the other ready threads run.
MpegAnswer jpeg_csc(quorvex::GuestMemory& memory, MpegState& mpeg, std::uint32_t destination,
                    std::uint32_t source, std::uint32_t size, std::uint32_t stride,
                    std::uint32_t chroma) {
    // Sets the answer's wait mark on every way out of this function, refusals included.
    const auto waited = [](std::uint32_t result, std::string detail = {}) {
        return MpegAnswer{result, std::move(detail), true};
    };
    // The arguments are judged before the picture is looked up, so a stored picture does not
    // excuse a refused chroma word.
    if (const std::optional<std::uint32_t> refused = jpeg_csc_refusal(destination, source, chroma))
        return waited(*refused);
    const Picture* picture = stored_picture(mpeg, source);
    if (picture == nullptr)
        return waited(jpeg_csc_planes(memory, destination, source, size, stride, chroma), "planes");
    // The high half of `size` is the width. Rows closer together than that would overlap, so
    // nothing is written and the answer is 0.
    if (stride < (size >> 16)) return waited(0, "row shorter than the picture");
    // Takes the smaller of the stored picture and the requested size, so neither the picture is
    // read nor the output written past its end. A size of 0x01E00110 asks for 480 pixels by 272
    // rows.
    const std::uint32_t rows = std::min(static_cast<std::uint32_t>(picture->height), size & 0xFFFF);
    const std::uint32_t pixels = std::min(static_cast<std::uint32_t>(picture->width), size >> 16);
    // The test on `rows` keeps rows - 1 from wrapping, and the 64-bit factors keep the product
    // from overflowing. As in picture_fits, the last row counts only its pixels.
    if (rows > 0 && !memory.contains(destination, std::uint64_t{rows - 1} * stride * 4 +
                                                      std::uint64_t{pixels} * 4))
        return waited(kIllegalAddress);
    // One row of 4-byte pixels, reused for every row.
    std::vector<std::uint8_t> row(std::size_t{pixels} * 4);
    for (std::uint32_t r = 0; r < rows; ++r) {
        convert_picture_row(*picture, static_cast<std::int32_t>(r), pixels, row);
        // Each row copies only its own pixels, so the guest's bytes between the row's end and the
        // next stride stay as they were.
        memory.copy_in(destination + r * stride * 4, row);
    }
    return waited(0);
}

// The number beside a name is not the handler's parameter count: avc_decode also takes the runtime
// and the state, while atrac_decode uses three guest words and is listed with 4.
constexpr MpegFunction kDecodingFunctions[] = {
    mpeg_function<&decode_mode>("sceMpegAvcDecodeMode", 2),
    mpeg_function<&avc_decode>("sceMpegAvcDecode", 5),
    mpeg_function<&avc_decode_stop>("sceMpegAvcDecodeStop", 4),
    mpeg_function<&query_ycbcr_size>("sceMpegAvcQueryYCbCrSize", 5),
    mpeg_function<&init_ycbcr>("sceMpegAvcInitYCbCr", 5),
    mpeg_function<&avc_decode_ycbcr>("sceMpegAvcDecodeYCbCr", 4),
    mpeg_function<&avc_decode_stop_ycbcr>("sceMpegAvcDecodeStopYCbCr", 3),
    mpeg_function<&avc_decode_flush>("sceMpegAvcDecodeFlush", 1),
    mpeg_function<&avc_decode_detail>("sceMpegAvcDecodeDetail", 2),
    mpeg_function<&convert_to_yuv420>("sceMpegAvcConvertToYuv420", 4),
    mpeg_function<&avc_csc>("sceMpegAvcCsc", 5),
    mpeg_function<&atrac_decode>("sceMpegAtracDecode", 4),
};

}  // namespace

// Called by register_mpeg only when both the video and the audio decoder are available.
void register_decoding(HleRegistrar& registrar) {
    for (const MpegFunction& function : kDecodingFunctions)
        add_mpeg_function(registrar, "sceMpeg", function);
}

// Kept apart from the table because it belongs to another module name, yet it is bound here since
// jpeg_csc reads the picture store that the sceMpeg decode calls fill.
void register_jpeg(HleRegistrar& registrar) {
    add_mpeg_function(registrar, "sceJpeg", mpeg_function<&jpeg_csc>("sceJpegCsc", 5));
}

}  // namespace varnel::movie
