/*
 * Runs the ATRAC decoders of libavcodec one packet at a time. open() builds the codec context,
 * packet and frame held in Impl; decode() copies the caller's bytes into the packet, sends it,
 * receives one float frame and passes a view of it through convert_float_frame into the caller's
 * buffer. The codec context carries history from frame to frame, so frames go in stream order and
 * reset() belongs before a jump. A failed open() leaves the object closed, and a closed object
 * decodes to 0 samples.
 */
#include "audio/atrac_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

namespace varnel::audio {
namespace {

constexpr int kSampleRate = 44100;
constexpr std::size_t kExtradataPadding = 64;

AVCodecID codec_id(AtracCodec codec) {
    return codec == AtracCodec::atrac3 ? AV_CODEC_ID_ATRAC3 : AV_CODEC_ID_ATRAC3P;
}

std::int16_t to_s16(float sample) {
    // Clamping comes before the cast because converting an out-of-range float to an integer is
    // undefined: 1.0 scales to 32768 and is stored as 32767.
    const float scaled = std::nearbyintf(sample * 32768.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

std::size_t convert_float_frame(const FloatFrame& frame, std::size_t max_samples,
                                std::span<std::int16_t> out) {
    if (frame.channels == 0 || frame.planes.empty()) return 0;
    // A planar frame must bring a plane for each channel read below, or planes[1] would be out of
    // range.
    if (frame.planar && frame.planes.size() < std::min<std::size_t>(frame.channels, 2)) return 0;
    // The shortest of the three limits wins: 1024 decoded samples into an `out` of 2000 values
    // give 1000.
    const std::size_t n = std::min({frame.samples, max_samples, out.size() / 2});
    const std::size_t right_channel = frame.channels >= 2 ? 1 : 0;
    // Interleaved samples lie channel by channel: sample 3 of channel 1 in a stereo frame is at 3
    // * 2 + 1 = 7.
    const auto at = [&](std::size_t channel, std::size_t i) {
        return frame.planar ? frame.planes[channel][i]
                            : frame.planes[0][i * frame.channels + channel];
    };
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = to_s16(at(0, i));
        out[2 * i + 1] = to_s16(at(right_channel, i));
    }
    return n;
}

struct AtracDecoder::Impl {
    AtracCodec codec = AtracCodec::atrac3;
    std::uint32_t channels = 0;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    ~Impl() { close(); }

    // The free functions accept null and set the pointers back to null, so closing twice or after
    // a half-done open() works.
    void close() {
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

AtracDecoder::AtracDecoder() : impl(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, as unique_ptr needs for deleting it.
AtracDecoder::~AtracDecoder() = default;
AtracDecoder::AtracDecoder(AtracDecoder&&) noexcept = default;
AtracDecoder& AtracDecoder::operator=(AtracDecoder&&) noexcept = default;

bool AtracDecoder::available() {
    return avcodec_find_decoder(AV_CODEC_ID_ATRAC3) != nullptr &&
           avcodec_find_decoder(AV_CODEC_ID_ATRAC3P) != nullptr;
}

bool AtracDecoder::open(AtracCodec codec, std::uint32_t channels, std::uint32_t block_align,
                        std::span<const std::uint8_t> extradata) {
    // A moved-from decoder has no Impl; this makes it usable again.
    if (!impl) impl = std::make_unique<Impl>();
    impl->close();
    if (channels < 1 || channels > 2 || block_align == 0 || block_align > INT32_MAX) return false;
    const AVCodec* decoder = avcodec_find_decoder(codec_id(codec));
    if (decoder == nullptr) return false;
    impl->context = avcodec_alloc_context3(decoder);
    impl->packet = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (impl->context == nullptr || impl->packet == nullptr || impl->frame == nullptr) {
        impl->close();
        return false;
    }
    AVCodecContext& context = *impl->context;
    // avcodec_open2 runs the codec's own set-up from these fields and the extradata, so they must
    // be filled in first.
    av_channel_layout_default(&context.ch_layout, static_cast<int>(channels));
    context.sample_rate = kSampleRate;
    context.block_align = static_cast<int>(block_align);
    if (!extradata.empty()) {
        // The context owns this block and avcodec_free_context releases it, so it must come from
        // FFmpeg's allocator. The zeroed padding is there because the codec's bit readers may read
        // past the end.
        auto* block = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + kExtradataPadding));
        if (block == nullptr) {
            impl->close();
            return false;
        }
        std::memcpy(block, extradata.data(), extradata.size());
        context.extradata = block;
        context.extradata_size = static_cast<int>(extradata.size());
    }
    if (avcodec_open2(&context, decoder, nullptr) < 0) {
        impl->close();
        return false;
    }
    impl->codec = codec;
    impl->channels = channels;
    return true;
}

std::uint64_t AtracDecoder::decode(std::span<const std::uint8_t> bytes,
                                   std::span<std::int16_t> out) {
    if (!is_open() || bytes.empty() || bytes.size() > INT32_MAX) return 0;
    AVPacket* packet = impl->packet;
    AVFrame* frame = impl->frame;
    av_packet_unref(packet);
    // The bytes are copied because av_new_packet adds the padding libavcodec expects, which the
    // caller's span does not promise.
    if (av_new_packet(packet, static_cast<int>(bytes.size())) < 0) return 0;
    std::memcpy(packet->data, bytes.data(), bytes.size());
    if (avcodec_send_packet(impl->context, packet) < 0) return 0;
    if (avcodec_receive_frame(impl->context, frame) < 0) return 0;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    if ((format != AV_SAMPLE_FMT_FLTP && format != AV_SAMPLE_FMT_FLT) || frame->nb_samples < 0 ||
        frame->ch_layout.nb_channels < 1) {
        av_frame_unref(frame);
        return 0;
    }
    const bool planar = format == AV_SAMPLE_FMT_FLTP;
    const auto channels = static_cast<std::size_t>(frame->ch_layout.nb_channels);
    // These pointers lead into the frame's own buffers, so the conversion must finish before
    // av_frame_unref.
    const float* planes[2] = {reinterpret_cast<const float*>(frame->extended_data[0]), nullptr};
    if (planar && channels >= 2)
        planes[1] = reinterpret_cast<const float*>(frame->extended_data[1]);
    const FloatFrame view{std::span(planes, planar && channels >= 2 ? 2 : 1), planar, channels,
                          static_cast<std::size_t>(frame->nb_samples)};
    const std::size_t n = convert_float_frame(view, atrac_frame_samples(impl->codec), out);
    av_frame_unref(frame);
    return n;
}

void AtracDecoder::reset() {
    if (is_open()) avcodec_flush_buffers(impl->context);
}

bool AtracDecoder::is_open() const { return impl && impl->context != nullptr; }

AtracCodec AtracDecoder::codec() const { return impl ? impl->codec : AtracCodec::atrac3; }

}  // namespace varnel::audio
