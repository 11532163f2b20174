// Pack sequences into the demultiplexer, then the stream's end. The first byte picks the pack
// size, so whole-pack seeds (a movie file) and short, torn packs are both reached.

#include <cstddef>
#include <cstdint>
#include <span>

#include "movie/psmf_demuxer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::size_t kSizes[] = {2048, 1024, 512, 256, 64, 19, 14, 13};
    const std::size_t pack_size = kSizes[data[0] & 7];
    const std::span<const std::uint8_t> input(data, size);
    varnel::movie::PsmfDemuxer demuxer;
    std::size_t units = 0;
    for (std::size_t at = 0; at < size; at += pack_size) {
        demuxer.push_pack(input.subspan(at, std::min(pack_size, size - at)));
        // Leave some units queued now and then, as a slow consumer would.
        if ((at / pack_size) % 3 == 0) {
            while (demuxer.pop_video()) ++units;
            while (demuxer.pop_audio()) ++units;
        }
    }
    demuxer.end_of_stream();
    while (const auto unit = demuxer.pop_video()) units += unit->data.size() != 0;
    while (const auto unit = demuxer.pop_audio()) units += unit->data.size() != 0;
    demuxer.reset();
    return units > size ? 1 : 0;
}
