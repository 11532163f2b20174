#pragma once
// One compressed ATRAC3 or ATRAC3plus frame at a time into interleaved stereo signed 16-bit
// samples, over the codec library's decoders. Knows nothing of files, streams or the guest.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace varnel::audio {

enum class AtracCodec : std::uint32_t { atrac3 = 0, atrac3plus = 1 };

// Samples per channel in one frame: 1024 for ATRAC3, 2048 for ATRAC3plus.
constexpr std::size_t atrac_frame_samples(AtracCodec codec) {
    return codec == AtracCodec::atrac3 ? 1024 : 2048;
}

// One decoded frame of 32-bit float samples as the codec library hands it over: one plane per
// channel (planar) or all channels interleaved in the first plane.
struct FloatFrame {
    std::span<const float* const> planes;
    bool planar = true;
    std::size_t channels = 0;
    std::size_t samples = 0;
};

// Writes at most `max_samples` stereo samples of `frame` into `out` (two values per sample):
// s x 32768 rounded to the nearest (ties to even) and clamped to 16 bits; a mono frame fills
// both sides, channels past the second are dropped. Answers the samples written.
std::size_t convert_float_frame(const FloatFrame& frame, std::size_t max_samples,
                                std::span<std::int16_t> out);

class AtracDecoder {
public:
    AtracDecoder();
    ~AtracDecoder();
    AtracDecoder(AtracDecoder&&) noexcept;
    AtracDecoder& operator=(AtracDecoder&&) noexcept;

    // Both the ATRAC3 and the ATRAC3plus decoder are in the codec library.
    static bool available();

    // Sets the decoder up for a stream of 1 or 2 channels with `block_align` bytes per frame;
    // closes first, so a failure leaves it closed.
    bool open(AtracCodec codec, std::uint32_t channels, std::uint32_t block_align,
              std::span<const std::uint8_t> extradata);
    // Decodes one frame into `out` (2 x the codec's frame samples values); the samples per
    // channel written, 0 on any failure.
    std::uint64_t decode(std::span<const std::uint8_t> frame, std::span<std::int16_t> out);
    // Drops the codec's history, so the next frame decodes without the previous one's overlap.
    void reset();

    bool is_open() const;
    AtracCodec codec() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

}  // namespace varnel::audio
