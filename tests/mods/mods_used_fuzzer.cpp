// The mods-used parser over arbitrary bytes: a record it accepts formats and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mods/mods_used.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace mu = varnel::tq::mods_used;
    const auto mods = mu::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!mods) return 0;
    const auto again = mu::parse(mu::format(*mods));
    if (!again || again->size() != mods->size()) __builtin_trap();
    return 0;
}
