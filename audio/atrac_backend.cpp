/*
 * Wraps AtracDecoder in function objects and holds the one backend that callers share, from which
 * each make_decoder call gets a decoder of its own.
 */
#include "audio/atrac_backend.h"

#include <memory>

namespace varnel::audio {

AtracBackend real_atrac_backend() {
    AtracBackend backend;
    backend.available = [] { return AtracDecoder::available(); };
    backend.make_decoder = [] {
        // Owned jointly by the three lambdas, so copies of one AtracFrameDecoder drive the same
        // stream state.
        auto decoder = std::make_shared<AtracDecoder>();
        AtracFrameDecoder frame_decoder;
        frame_decoder.open = [decoder](AtracCodec codec, std::uint32_t channels,
                                       std::uint32_t block_align,
                                       std::span<const std::uint8_t> extradata) {
            return decoder->open(codec, channels, block_align, extradata);
        };
        frame_decoder.decode = [decoder](std::span<const std::uint8_t> frame,
                                         std::span<std::int16_t> out) {
            return decoder->decode(frame, out);
        };
        frame_decoder.reset = [decoder] { decoder->reset(); };
        return frame_decoder;
    };
    return backend;
}

// Returns a reference, so assigning to it changes what later callers get; decoders already made
// keep working on their own AtracDecoder.
AtracBackend& atrac_backend() {
    // The codec library behind every run, replaced only by tests before a run starts.
    static AtracBackend backend = real_atrac_backend();
    return backend;
}

}  // namespace varnel::audio
