// Random frames into the real ATRAC decoders: the first bytes choose the codec, the channels,
// the frame size and the joint-stereo flag; the rest is cut into frames and decoded.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/atrac_decoder.h"

extern "C" {
#include <libavutil/log.h>
}

using varnel::audio::AtracCodec;

// The codec library reports every broken frame on stderr (megabytes a run); sanitizer reports
// still get there.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const bool plus = (data[0] & 1) != 0;
    const std::uint32_t channels = (data[0] & 2) != 0 ? 2 : 1;
    const std::uint8_t joint = channels == 2 && (data[0] & 4) != 0 ? 1 : 0;
    static constexpr std::uint32_t kAtrac3Sizes[] = {96, 152, 192};
    const std::uint32_t block_align =
        plus ? 8 + ((data[1] | (data[2] << 8)) & 0x7FF) : kAtrac3Sizes[data[1] % 3] * channels;
    const std::array<std::uint8_t, 14> setup{1, 0, 0, 4, 0, 0, joint, 0, joint, 0, 1, 0, 0, 0};
    varnel::audio::AtracDecoder decoder;
    if (!decoder.open(
            plus ? AtracCodec::atrac3plus : AtracCodec::atrac3, channels, block_align,
            plus ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(setup)))
        return 0;
    std::array<std::int16_t, 2 * 2048> out{};
    const std::span<const std::uint8_t> frames(data + 3, size - 3);
    for (std::size_t at = 0; at < frames.size(); at += block_align) {
        const std::size_t length = std::min<std::size_t>(block_align, frames.size() - at);
        if (decoder.decode(frames.subspan(at, length), out) > out.size() / 2) __builtin_trap();
        if ((frames[at] & 0x0F) == 0x0F) decoder.reset();
    }
    return 0;
}
