// Random access units into the H.264 decoder: the input cut at access-unit delimiters (a seed
// stream gives its own units), each decoded, then the decoder drained and reset.

#include <cstddef>
#include <cstdint>
#include <span>

#include "movie/avc_decoder.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

bool delimiter_at(std::span<const std::uint8_t> bytes, std::size_t p) {
    return bytes[p] == 0 && bytes[p + 1] == 0 && bytes[p + 2] == 1 && (bytes[p + 3] & 0x1F) == 9;
}

}  // namespace

// The codec library reports every broken unit on stderr (tens of megabytes a run); sanitizer
// reports still get there.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static varnel::movie::AvcDecoder decoder;
    if (!decoder.is_open() && !decoder.open()) return 0;
    decoder.reset();
    const std::span<const std::uint8_t> input(data, size);
    varnel::movie::Picture picture;
    int pictures = 0;
    std::size_t start = 0;
    for (std::size_t p = 1; p + 3 < size; ++p) {
        if (!delimiter_at(input, p)) continue;
        pictures += decoder.decode(input.subspan(start, p - start), picture);
        start = p;
    }
    pictures += decoder.decode(input.subspan(start), picture);
    while (decoder.drain(picture) && pictures < 1000) ++pictures;
    // Whatever came out is a whole 4:2:0 picture.
    if (pictures > 0 && picture.y.size() != static_cast<std::size_t>(picture.width) *
                                                static_cast<std::size_t>(picture.height))
        __builtin_trap();
    return 0;
}
