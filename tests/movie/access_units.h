#pragma once
// The raw H.264 stream of the movie fixture cut at its access-unit delimiters, for the tests and
// the benchmarks alike.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace varnel::movie::testing {

using Bytes = std::vector<std::uint8_t>;

// Cuts at each 00 00 01 09 (with the zero byte of a four-byte start code), independently of the
// demultiplexer.
inline std::vector<Bytes> split_at_delimiters(const Bytes& es) {
    std::vector<std::size_t> starts;
    for (std::size_t p = 0; p + 3 < es.size(); ++p) {
        if (es[p] == 0 && es[p + 1] == 0 && es[p + 2] == 1 && (es[p + 3] & 0x1F) == 9)
            starts.push_back(p > 0 && es[p - 1] == 0 ? p - 1 : p);
    }
    std::vector<Bytes> units;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : es.size();
        units.emplace_back(es.begin() + static_cast<std::ptrdiff_t>(starts[i]),
                           es.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

// The units of a raw stream file; none when it cannot be read.
inline std::vector<Bytes> access_units_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return split_at_delimiters(
        Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

}  // namespace varnel::movie::testing
