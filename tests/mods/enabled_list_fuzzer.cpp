// The enabled list over arbitrary bytes: no empty, padded or repeated ids come out.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "mods/installed_mods.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::set<std::string> seen;
    for (const auto& id : varnel::tq::mods::parse_enabled_list(text)) {
        if (id.empty() || id.back() == ' ' || id.back() == '\r' ||
            id.find('\n') != std::string::npos || !seen.insert(id).second)
            __builtin_trap();
    }
    return 0;
}
