#include "movie/jpeg_service.h"

#include <cstdint>
#include <optional>
#include <span>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/run_parts.h"
#include "movie/jpeg_decoder.h"
#include "runtime/memory/memory.h"

namespace varnel::movie {
namespace {

using quorvex::GuestMemory;

constexpr std::uint32_t kJpegNotReady = 0x80650020;  // no library or frame, or a small frame
constexpr std::uint32_t kJpegFinished = 0x80000001;
constexpr std::uint32_t kJpegNoData = 0x80650004;
constexpr std::uint32_t kJpegUnsupported = 0x80650016;
constexpr std::uint32_t kJpegBadData = 0x80650023;
constexpr std::uint32_t kJpegNoOutput = 0x80650010;
constexpr std::uint32_t kJpegOutputTooSmall = 0x80650041;
constexpr std::uint32_t kBadSize = 0x80000023;
constexpr std::uint32_t kBadOutput = 0x80000103;

struct JpegState : RunPart {
    enum class Library { kNone, kReady, kFinished } library = Library::kNone;
    bool created = false;
    std::uint32_t frame_width = 0;  // also the row stride of the pixels written
    std::uint32_t frame_height = 0;
};

// A size no guest buffer can have.
bool impossible_size(const GuestMemory& memory, std::uint32_t size) {
    return static_cast<std::int32_t>(size) < 0 || size > memory.size();
}

// The picture's frame header, or the answer that refuses the data.
struct ReadPicture {
    std::span<const std::uint8_t> bytes;
    std::optional<JpegFrame> frame;
    std::uint32_t refusal = 0;
};

ReadPicture read_picture(const GuestMemory& memory, std::uint32_t data, std::uint32_t size) {
    ReadPicture picture;
    const std::uint8_t* bytes = data != 0 ? memory.raw_pointer(data, size) : nullptr;
    if (bytes != nullptr) picture.bytes = {bytes, size};
    picture.frame = read_jpeg_frame(picture.bytes);
    if (!picture.frame)
        picture.refusal = kJpegBadData;
    else if (!picture.frame->chroma_2x2)
        picture.refusal = kJpegUnsupported;
    return picture;
}

std::uint32_t picture_answer(const JpegFrame& frame) { return frame.width << 16 | frame.height; }

std::uint32_t init_mjpeg(JpegState& jpeg) {
    jpeg.library = JpegState::Library::kReady;
    return 0;
}

std::uint32_t finish_mjpeg(JpegState& jpeg) {
    jpeg.library = JpegState::Library::kFinished;
    jpeg.created = false;
    return 0;
}

std::uint32_t create_mjpeg(JpegState& jpeg, std::uint32_t width, std::uint32_t height) {
    jpeg.created = true;
    jpeg.frame_width = width;
    jpeg.frame_height = height;
    return 0;
}

std::uint32_t delete_mjpeg(JpegState& jpeg) {
    jpeg.created = false;
    return 0;
}

// The picture into the created frame as 32-bit pixels (red in the low byte, alpha full), rows
// the frame's width apart; the answer is (width << 16) | height. The mode is not looked at.
std::uint32_t decode_mjpeg(GuestMemory& memory, JpegState& jpeg, std::uint32_t data,
                           std::uint32_t size, std::uint32_t output) {
    if (jpeg.library == JpegState::Library::kFinished) return kJpegFinished;
    if (jpeg.library != JpegState::Library::kReady || !jpeg.created) return kJpegNotReady;
    if (size == 0) return kJpegNoData;
    if (impossible_size(memory, size)) return kBadSize;
    if (output == 0) return kBadOutput;
    const ReadPicture picture = read_picture(memory, data, size);
    if (picture.refusal != 0) return picture.refusal;
    const JpegFrame& frame = *picture.frame;
    if (frame.width > jpeg.frame_width || frame.height > jpeg.frame_height) return kJpegNotReady;
    if (frame.width == 0 || frame.height == 0) return kJpegBadData;
    const std::uint64_t span =
        (std::uint64_t{frame.height - 1} * jpeg.frame_width + frame.width) * 4;
    std::uint8_t* out = memory.raw_pointer(output, span);
    if (out == nullptr) return kBadOutput;
    const auto rgb = decode_jpeg_rgb(picture.bytes, frame);
    if (!rgb) return kJpegBadData;
    for (std::uint64_t y = 0; y < frame.height; ++y) {
        std::uint8_t* row = out + y * jpeg.frame_width * 4;
        const std::uint8_t* source = rgb->data() + y * frame.width * 3;
        for (std::uint64_t x = 0; x < frame.width; ++x) {
            row[4 * x] = source[3 * x];
            row[4 * x + 1] = source[3 * x + 1];
            row[4 * x + 2] = source[3 * x + 2];
            row[4 * x + 3] = 0xFF;
        }
    }
    return picture_answer(frame);
}

// The picture as planar YCbCr 4:2:0, without the library or a frame.
std::uint32_t decode_mjpeg_ycbcr(GuestMemory& memory, std::uint32_t data, std::uint32_t size,
                                 std::uint32_t output, std::uint32_t output_size) {
    if (size == 0) return kJpegNoData;
    if (impossible_size(memory, size) || static_cast<std::int32_t>(output_size) < 0)
        return kBadSize;
    const ReadPicture picture = read_picture(memory, data, size);
    if (picture.refusal != 0) return picture.refusal;
    const JpegFrame& frame = *picture.frame;
    const std::uint64_t needed = jpeg_ycbcr_size(frame);
    if (output_size < needed) return kJpegOutputTooSmall;
    if (output == 0) return kJpegNoOutput;
    std::uint8_t* out = memory.raw_pointer(output, needed);
    if (out == nullptr) return kBadOutput;
    const auto rgb = decode_jpeg_rgb(picture.bytes, frame);
    if (!rgb) return kJpegBadData;
    jpeg_rgb_to_ycbcr(*rgb, frame, out);
    return picture_answer(frame);
}

}  // namespace

void register_jpeg_decoder(HleRegistrar& registrar) {
    constexpr std::string_view m = "sceJpeg";
    registrar.add<&init_mjpeg>(m, "sceJpegInitMJpeg");
    registrar.add<&finish_mjpeg>(m, "sceJpegFinishMJpeg");
    registrar.add<&create_mjpeg>(m, "sceJpegCreateMJpeg");
    registrar.add<&delete_mjpeg>(m, "sceJpegDeleteMJpeg");
    registrar.add<&decode_mjpeg>(m, "sceJpegDecodeMJpegSuccessively");
    registrar.add<&decode_mjpeg_ycbcr>(m, "sceJpegDecodeMJpegYCbCrSuccessively");
}

}  // namespace varnel::movie
