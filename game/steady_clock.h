#pragma once
// The steady clock of the companion windows' hooks, in nanoseconds. Tests replace it so that
// windows of a few hundred milliseconds can be stepped exactly.

#include <cstdint>
#include <functional>

namespace varnel::tq {

std::int64_t steady_now_ns();

// An empty function restores the real clock. Set before the hooks run, not while they do.
void set_steady_clock(std::function<std::int64_t()> clock);

}  // namespace varnel::tq
