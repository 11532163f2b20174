// Any bytes as a PSMF header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "movie/psmf_header.h"

// Parses the input and, when a header comes back, folds each stream's type, channel and info bytes
// into the return value so that those reads are not optimised away.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<varnel::movie::PsmfHeader> header =
        varnel::movie::parse_psmf_header(std::span(data, size));
    if (!header) return 0;
    int sum = 0;
    for (const varnel::movie::PsmfStream& stream : header->streams)
        sum += stream.type() + stream.channel() + stream.info0 + stream.info1;
    return sum < 0 ? 1 : 0;
}
