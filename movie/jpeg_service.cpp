/*
 * Implements the JPEG calls of the guest's "sceJpeg" module on top of the JPEG decoder, writing
 * the results straight into guest memory. JpegState carries the order of calls: start the library,
 * create a decoder, decode, delete it, finish. Decoding to RGB pixels needs that state, while
 * decoding to YCbCr and the colour conversion work from their arguments alone. Each decode checks
 * its arguments, reads the frame header and resolves the output range before the costly decode, so
 * a refusal leaves the output unwritten.
 */
#include "movie/jpeg_service.h"

#include <algorithm>
#include <cmath>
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
constexpr std::uint32_t kJpegNoDecoder = 0x80650039;  // none to delete, or one in the way
constexpr std::uint32_t kJpegAlreadyInitialized = 0x80650042;
constexpr std::uint32_t kJpegBadChroma = 0x80650013;
constexpr std::uint32_t kJpegNullPlanes = 0x80650051;
constexpr std::uint32_t kJpegCscShortHeight = 0xFFFFFFFF;
constexpr std::int32_t kJpegMaxWidth = 1024;

// A created decoder implies a ready library, since creating requires kReady and finishing is
// refused while one exists. The frame size outlives a delete but is not used again until the next
// create sets it.
struct JpegState : RunPart {
    enum class Library { kNone, kReady, kFinished } library = Library::kNone;
    bool created = false;
    std::uint32_t frame_width = 0;  // also the row stride of the pixels written
    std::uint32_t frame_height = 0;
};

// A size no guest buffer can have.
bool impossible_size(const GuestMemory& memory, std::uint32_t size) {
    // The signed test refuses sizes from 0x80000000 up, whatever the size of the memory.
    return static_cast<std::int32_t>(size) < 0 || size > memory.size();
}

// The picture's frame header, or the answer that refuses the data.
struct ReadPicture {
    std::span<const std::uint8_t> bytes;
    std::optional<JpegFrame> frame;
    std::uint32_t refusal = 0;
};

// A null or unreadable address leaves the byte span empty. read_jpeg_frame finds no start marker
// in it, so such input ends as kJpegBadData without a check of its own. When refusal is 0, frame
// holds a value and the callers may dereference it.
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

// Both sizes come from 16-bit header fields, so they cannot overlap: 480x272 gives 0x01E00110.
std::uint32_t picture_answer(const JpegFrame& frame) { return frame.width << 16 | frame.height; }

// Starting and finishing the library make the caller wait on the console, so the other ready
// threads run meanwhile.
HleAnswer init_mjpeg(JpegState& jpeg) {
    // Only a library that is already ready is refused, so a finished one can be started again.
    if (jpeg.library == JpegState::Library::kReady) return {kJpegAlreadyInitialized, {}, true};
    jpeg.library = JpegState::Library::kReady;
    return {0, {}, true};
}

// Only a started library without a decoder finishes.
HleAnswer finish_mjpeg(JpegState& jpeg) {
    if (jpeg.library != JpegState::Library::kReady || jpeg.created)
        return {kJpegNoDecoder, {}, true};
    jpeg.library = JpegState::Library::kFinished;
    return {0, {}, true};
}

// One decoder at a time, on a started library; any height and any width up to 1024 (signed).
std::uint32_t create_mjpeg(JpegState& jpeg, std::int32_t width, std::uint32_t height) {
    if (jpeg.library != JpegState::Library::kReady || jpeg.created) return kJpegNoDecoder;
    if (width > kJpegMaxWidth) return kJpegNotReady;
    jpeg.created = true;
    jpeg.frame_width = static_cast<std::uint32_t>(width);
    jpeg.frame_height = height;
    return 0;
}

std::uint32_t delete_mjpeg(JpegState& jpeg) {
    if (!jpeg.created) return kJpegNoDecoder;
    jpeg.created = false;
    return 0;
}

// The picture into the created frame as 32-bit pixels (red in the low byte, alpha full), rows
// the frame's width apart; the answer is (width << 16) | height. The mode is not looked at.
std::uint32_t decode_mjpeg(GuestMemory& memory, JpegState& jpeg, std::uint32_t data,
                           std::uint32_t size, std::uint32_t output) {
    // The order of these tests decides which code the guest sees when several things are wrong. A
    // finished library, for example, answers kJpegFinished even for an empty input.
    if (jpeg.library == JpegState::Library::kFinished) return kJpegFinished;
    if (jpeg.library != JpegState::Library::kReady || !jpeg.created) return kJpegNotReady;
    if (size == 0) return kJpegNoData;
    if (impossible_size(memory, size)) return kBadSize;
    if (output == 0) return kBadOutput;
    const ReadPicture picture = read_picture(memory, data, size);
    if (picture.refusal != 0) return picture.refusal;
    const JpegFrame& frame = *picture.frame;
    if (frame.width > jpeg.frame_width || frame.height > jpeg.frame_height) return kJpegNotReady;
    // This has to come before the span, where height - 1 would wrap around for a height of 0.
    if (frame.width == 0 || frame.height == 0) return kJpegBadData;
    // The last row counts only up to the picture's width, not the full stride. A 100x2 picture in
    // a frame 480 wide needs (1 * 480 + 100) * 4 = 2320 bytes, so a buffer that ends right after
    // the last pixel is accepted.
    const std::uint64_t span =
        (std::uint64_t{frame.height - 1} * jpeg.frame_width + frame.width) * 4;
    std::uint8_t* out = memory.raw_pointer(output, span);
    if (out == nullptr) return kBadOutput;
    const auto rgb = decode_jpeg_rgb(picture.bytes, frame);
    if (!rgb) return kJpegBadData;
    for (std::uint64_t y = 0; y < frame.height; ++y) {
        // Rows step by the created frame's width in the output but by the picture's own width in
        // the source. Output pixels to the right of a narrower picture keep their old contents.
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
    // The size is tested before the address, so a null output with too small a size answers
    // kJpegOutputTooSmall, not kJpegNoOutput. A 480x272 picture needs 130560 luma bytes and twice
    // 32640 chroma bytes, 195840 in all.
    if (output_size < needed) return kJpegOutputTooSmall;
    if (output == 0) return kJpegNoOutput;
    std::uint8_t* out = memory.raw_pointer(output, needed);
    if (out == nullptr) return kBadOutput;
    const auto rgb = decode_jpeg_rgb(picture.bytes, frame);
    if (!rgb) return kJpegBadData;
    jpeg_rgb_to_ycbcr(*rgb, frame, out);
    return picture_answer(frame);
}

// The chroma planes' subsampling (horizontal, vertical) of a colour conversion's mode word; bits
// 20 to 31 are not looked at.
std::optional<std::pair<std::uint32_t, std::uint32_t>> csc_subsampling(std::uint32_t chroma) {
    // The mask drops the ignored bits, so 0x30020202 is treated as 0x20202 and gives one chroma
    // sample for each 2x2 block.
    switch (chroma & 0xFFFFF) {
    case 0x20101: return std::pair{1u, 1u};
    case 0x20201: return std::pair{2u, 1u};
    case 0x20202: return std::pair{2u, 2u};
    default: return std::nullopt;
    }
}

// Rounds to the nearest integer and then limits it to a byte. Without the limit, strong colours
// would wrap: 306 would become 50.
std::uint8_t csc_channel(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Full-range BT.601 YCbCr to 0x00BBGGRR (alpha 0).
std::uint32_t csc_pixel(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    // Chroma is centred on 128. For y 128, cb 128 and cr 255, v is 127: red comes to 306 and is
    // cut to 255, green rounds to 37 and blue stays 128, giving 0x008025FF.
    const double u = cb - 128.0;
    const double v = cr - 128.0;
    const std::uint32_t r = csc_channel(y + 1.402 * v);
    const std::uint32_t g = csc_channel(y - 0.344136 * u - 0.714136 * v);
    const std::uint32_t b = csc_channel(y + 1.772 * u);
    return b << 16 | g << 8 | r;
}

}  // namespace

// Looks only at the arguments, not at guest memory. jpeg_csc_planes runs the same test first,
// which is why it can dereference the subsampling afterwards.
std::optional<std::uint32_t> jpeg_csc_refusal(std::uint32_t output, std::uint32_t input,
                                              std::uint32_t chroma) {
    if (output == 0 || input == 0) return kJpegNullPlanes;
    if (!csc_subsampling(chroma)) return kJpegBadChroma;
    return std::nullopt;
}

std::uint32_t jpeg_csc_planes(GuestMemory& memory, std::uint32_t output, std::uint32_t input,
                              std::uint32_t size, std::uint32_t stride, std::uint32_t chroma) {
    if (const std::optional<std::uint32_t> refused = jpeg_csc_refusal(output, input, chroma))
        return *refused;
    const auto subsampling = csc_subsampling(chroma);
    // The size word holds the width in its upper half and the height in its lower half. The
    // arithmetic from here on is 64-bit, so that a large stride times the rows cannot wrap before
    // the range is checked.
    const std::uint64_t width = size >> 16;
    const std::uint64_t height = size & 0xFFFF;
    // A height of 0 still converts one row; the return value at the end then reports it.
    const std::uint64_t rows = std::max<std::uint64_t>(height, 1);
    // Partial chroma blocks count as whole ones: a width of 5 with a subsampling of 2 gives 3
    // samples.
    const std::uint64_t chroma_width = (width + subsampling->first - 1) / subsampling->first;
    const std::uint64_t chroma_rows = (rows + subsampling->second - 1) / subsampling->second;
    const std::uint64_t luma_bytes = width * rows;
    const std::uint64_t plane_bytes = chroma_width * chroma_rows;
    const std::uint8_t* in = memory.raw_pointer(input, luma_bytes + 2 * plane_bytes);
    std::uint8_t* out =
        memory.raw_pointer(output, ((rows - 1) * std::uint64_t{stride} + width) * 4);
    if (in == nullptr || out == nullptr) return kJpegNullPlanes;
    const std::uint8_t* cb = in + luma_bytes;
    const std::uint8_t* cr = cb + plane_bytes;
    for (std::uint64_t y = 0; y < rows; ++y) {
        std::uint8_t* row = out + y * std::uint64_t{stride} * 4;
        // The division must come first, so that both rows of a pair share one chroma row. With 2x2
        // subsampling and a chroma width of 240, row 3 starts at 1 * 240 and pixel 5 reads sample
        // 242.
        const std::uint64_t chroma_row = y / subsampling->second * chroma_width;
        for (std::uint64_t x = 0; x < width; ++x) {
            const std::uint64_t c = chroma_row + x / subsampling->first;
            const std::uint32_t pixel = csc_pixel(in[y * width + x], cb[c], cr[c]);
            // Writing byte by byte, lowest first, puts red at the lowest address whatever the
            // host's byte order.
            for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<std::uint8_t>(pixel >> 8 * i);
        }
    }
    return height == 0 ? kJpegCscShortHeight : 0;
}

// The functions bound here live in the anonymous namespace, so these names are the way to reach
// them from outside.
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
