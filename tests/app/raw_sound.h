#pragma once
// What SDL's disk audio driver recorded (SDL_DISKAUDIOFILE): raw 16-bit little-endian samples.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace varnel::testing_support {

// The largest absolute sample of the recording; 0 for silence or no file.
inline int loudest_sample(const std::filesystem::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    int most = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                 static_cast<std::uint8_t>(bytes[i + 1]) << 8);
        most = std::max(most, std::abs(int(v)));
    }
    return most;
}

}  // namespace varnel::testing_support
