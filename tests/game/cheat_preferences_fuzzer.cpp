// The "cheats.ini" reader on arbitrary bytes: never more than the seven cheat bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/hooks/cheats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t flags = varnel::tq::parse_cheat_preferences(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if ((flags & ~varnel::tq::cheat_bits::all) != 0) std::abort();
    return 0;
}
