#include "game/steady_clock.h"

#include <chrono>
#include <utility>

namespace varnel::tq {

namespace {

std::function<std::int64_t()>& clock_slot() {
    // Process-wide: the clock tests replace, the same for every run.
    static std::function<std::int64_t()> clock;
    return clock;
}

}  // namespace

std::int64_t steady_now_ns() {
    const auto& clock = clock_slot();
    if (clock) return clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void set_steady_clock(std::function<std::int64_t()> clock) { clock_slot() = std::move(clock); }

}  // namespace varnel::tq
