#pragma once
// The steady clock that the overlays' hooks and drawings read, in nanoseconds. Tests
// replace it so that ages, fades and staleness can be stepped exactly.

#include <cstdint>

namespace varnel::tq {

std::int64_t overlay_now_ns();
inline double overlay_now_seconds() { return static_cast<double>(overlay_now_ns()) / 1e9; }

// Null restores the real clock. Set before the hooks run, not while they do.
void set_overlay_clock(std::int64_t (*clock)());

}  // namespace varnel::tq
