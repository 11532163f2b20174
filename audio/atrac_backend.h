#pragma once
// The frame decoder that the ATRAC service drives, as function objects so that tests can put a
// stub in place of the codec library.

#include <cstdint>
#include <functional>
#include <span>

#include "audio/atrac_decoder.h"

namespace varnel::audio {

struct AtracFrameDecoder {
    std::function<bool(AtracCodec, std::uint32_t channels, std::uint32_t block_align,
                       std::span<const std::uint8_t> extradata)>
        open;
    std::function<std::uint64_t(std::span<const std::uint8_t> frame, std::span<std::int16_t> out)>
        decode;
    std::function<void()> reset;
};

struct AtracBackend {
    std::function<bool()> available;
    std::function<AtracFrameDecoder()> make_decoder;
};

// The codec library's decoders (AtracDecoder).
AtracBackend real_atrac_backend();
// The backend the service uses; the real one unless something replaced it.
AtracBackend& atrac_backend();

}  // namespace varnel::audio
