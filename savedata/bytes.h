#pragma once
// Byte containers shared by the save format, the save cipher and the key store.

#include <array>
#include <cstdint>
#include <vector>

namespace varnel {

using Bytes = std::vector<std::uint8_t>;
// One AES block, and the size of every key the save cipher uses.
using Block16 = std::array<std::uint8_t, 16>;

}  // namespace varnel
