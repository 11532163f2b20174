// PARAM.SFO parsing on arbitrary bytes: every value must come from inside the buffer.

#include <cstddef>
#include <cstdint>
#include <span>

#include "app/installer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto values = varnel::install::parse_param_sfo(std::span<const std::uint8_t>(data, size));
    std::size_t total = 0;
    for (const auto& [key, value] : values) total += key.size() + value.size();
    // Keys and values are parts of the buffer, so together they cannot outgrow it by more than
    // the buffer once per entry.
    if (total > size * (values.size() + 1)) __builtin_trap();
    return 0;
}
