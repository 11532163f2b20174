#pragma once
// The main program's run: command line, game folder, executable identity, guest runtime, the
// guest run and the way the process ends.

#include <cstdint>
#include <optional>
#include <string_view>

namespace varnel {

// What main returns: 0 success or help, 1 error, 2 usage error, 3 no code at all and the
// interpreter off, 4 the run stopped with a reason.
int run_program(int argc, char** argv);

inline constexpr std::uint64_t default_dispatch_limit = 4000000000ull;

// The dispatch limit for a QUORVEX_MAX_DISPATCHES value (null or empty: the default). Throws
// quorvex::Error for no digits, trailing characters, more than 64 bits or 0.
std::uint64_t dispatch_limit(const char* value);

}  // namespace varnel
