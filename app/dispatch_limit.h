#pragma once
// How many dispatch rounds a run may take before it stops (QUORVEX_MAX_DISPATCHES).

#include <cstdint>

namespace varnel {

inline constexpr std::uint64_t default_dispatch_limit = 4000000000ull;

// The limit for a QUORVEX_MAX_DISPATCHES value (null or empty: the default). Throws
// quorvex::Error for no digits, a sign, trailing characters, more than 64 bits or 0.
std::uint64_t dispatch_limit(const char* value);

}  // namespace varnel
