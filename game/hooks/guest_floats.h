#pragma once
// A float of guest memory read through the fast view, as the hooks read positions and scales.

#include <bit>
#include <cstdint>

#include "runtime/memory/memory.h"

namespace varnel::tq {

inline float load_float(const quorvex::AotFastView& view, std::uint32_t address) {
    return std::bit_cast<float>(view.aot_load32(address));
}

}  // namespace varnel::tq
