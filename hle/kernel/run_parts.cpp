#include "hle/kernel/run_parts.h"

#include <atomic>

namespace varnel::run_parts_detail {

std::size_t next_slot() noexcept {
    // Hands out each part type's slot once: a numbering of types, the same for every run.
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace varnel::run_parts_detail
