/*
 * Reads the time through an atomic function pointer that starts at the steady clock, so a
 * replacement takes effect at the next read without a lock.
 */
#include "game/hooks/overlay_clock.h"

#include <atomic>
#include <chrono>

namespace varnel::tq {

namespace {

std::int64_t real_clock() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<std::int64_t (*)()> current{real_clock};

}  // namespace

std::int64_t overlay_now_ns() { return current.load(std::memory_order_relaxed)(); }

void set_overlay_clock(std::int64_t (*clock)()) {
    current.store(clock ? clock : real_clock, std::memory_order_relaxed);
}

}  // namespace varnel::tq
