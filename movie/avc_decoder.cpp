/*
 * Turns H.264 access units into tightly packed Y, Cb and Cr planes through libavcodec's send and
 * receive calls. One packet and one frame are allocated by open() and reused for every unit;
 * decode() and drain() differ in what they send and share Impl::take() for what comes out. Once
 * drain() has run, decode() refuses units until reset() or a new open() clears the draining flag.
 */
#include "movie/avc_decoder.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace varnel::movie {
namespace {

// Copies `rows` rows of `bytes` bytes from one plane of the frame, dropping the line padding.
void copy_plane(const AVFrame& frame, int plane, std::size_t bytes, std::size_t rows,
                std::vector<std::uint8_t>& destination) {
    // A line of the frame can be longer than the visible row: with 480 visible bytes in a 512-byte
    // line, the source steps by 512 and the destination by 480.
    destination.resize(bytes * rows);
    const std::uint8_t* source = frame.data[plane];
    const std::ptrdiff_t line = frame.linesize[plane];
    for (std::size_t row = 0; row < rows; ++row)
        std::memcpy(destination.data() + row * bytes,
                    source + static_cast<std::ptrdiff_t>(row) * line, bytes);
}

}  // namespace

struct AvcDecoder::Impl {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    bool draining = false;

    ~Impl() { close(); }

    void close() {
        // The libav free functions accept null and set the pointer to null, so close() also cleans
        // up a half-finished open() and can run twice.
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
        draining = false;
    }

    bool take(Picture& picture) {
        // A negative result also covers the ordinary cases of needing more input and of having
        // reached the end. The picture is left untouched on every false return.
        if (avcodec_receive_frame(context, frame) < 0) return false;
        const auto format = static_cast<AVPixelFormat>(frame->format);
        // Only 8-bit 4:2:0 planar pictures have a place in the console's formats.
        if ((format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) || frame->width <= 0 ||
            frame->height <= 0) {
            av_frame_unref(frame);
            return false;
        }
        picture.width = frame->width;
        picture.height = frame->height;
        picture.full_range =
            format == AV_PIX_FMT_YUVJ420P || frame->color_range == AVCOL_RANGE_JPEG;
        const auto width = static_cast<std::size_t>(frame->width);
        const auto height = static_cast<std::size_t>(frame->height);
        copy_plane(*frame, 0, width, height, picture.y);
        // Chroma sizes round up, so a picture 5 pixels wide has 3 chroma samples per row.
        copy_plane(*frame, 1, (width + 1) >> 1, (height + 1) >> 1, picture.cb);
        copy_plane(*frame, 2, (width + 1) >> 1, (height + 1) >> 1, picture.cr);
        av_frame_unref(frame);
        return true;
    }
};

AvcDecoder::AvcDecoder() : impl(std::make_unique<Impl>()) {}
AvcDecoder::~AvcDecoder() = default;
// A moved-from decoder has a null impl. That is why is_open() and close() test it and open() makes
// a new one.
AvcDecoder::AvcDecoder(AvcDecoder&&) noexcept = default;
AvcDecoder& AvcDecoder::operator=(AvcDecoder&&) noexcept = default;

bool AvcDecoder::available() { return avcodec_find_decoder(AV_CODEC_ID_H264) != nullptr; }

bool AvcDecoder::open() {
    if (!impl) impl = std::make_unique<Impl>();
    impl->close();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) return false;
    impl->context = avcodec_alloc_context3(codec);
    impl->packet = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (impl->context == nullptr || impl->packet == nullptr || impl->frame == nullptr) {
        impl->close();
        return false;
    }
    // Frame threading would delay pictures by some units. Both settings must be in place before
    // avcodec_open2.
    impl->context->thread_count = 1;
    impl->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(impl->context, codec, nullptr) < 0) {
        impl->close();
        return false;
    }
    return true;
}

void AvcDecoder::close() {
    if (impl) impl->close();
}

bool AvcDecoder::is_open() const { return impl && impl->context != nullptr; }

bool AvcDecoder::decode(std::span<const std::uint8_t> unit, Picture& picture) {
    if (!is_open() || unit.empty() || impl->draining) return false;
    // av_new_packet takes an int and adds the padding to it, so the sum has to stay within that
    // range.
    if (unit.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return false;
    av_packet_unref(impl->packet);
    if (av_new_packet(impl->packet, static_cast<int>(unit.size())) < 0) return false;
    std::memcpy(impl->packet->data, unit.data(), unit.size());
    if (avcodec_send_packet(impl->context, impl->packet) < 0) return false;
    return impl->take(picture);
}

bool AvcDecoder::drain(Picture& picture) {
    if (!is_open()) return false;
    if (!impl->draining) {
        impl->draining = true;
        // A null packet tells the codec that the stream has ended. It is sent once; later calls
        // only collect what is left.
        avcodec_send_packet(impl->context, nullptr);
    }
    return impl->take(picture);
}

void AvcDecoder::reset() {
    if (!is_open()) return;
    // Flushing also ends the codec's end-of-stream state, without which it would take no further
    // packets.
    avcodec_flush_buffers(impl->context);
    impl->draining = false;
}

}  // namespace varnel::movie
