// The equipment-styles reader over arbitrary text: it may not crash, and every style it keeps
// lies within its page with a known kind and id.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/equipment_styles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto styles = varnel::tq::equipment::read_styles(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!styles) return 0;
    for (const auto& [key, s] : *styles) {
        const std::uint64_t side = s.sheet == 0 ? 256 : 128;
        if (key.first > 6 || key.second > 1500 || s.sheet > 1 || s.width < 1 || s.width > 64 ||
            s.height < 1 || s.height > 64 || s.x + std::uint64_t{s.width} > side ||
            s.y + std::uint64_t{s.height} > side)
            std::abort();
    }
    return 0;
}
