#include "hle/kernel/run_parts.h"

#include <atomic>

namespace varnel::run_parts_detail {

std::size_t next_slot() noexcept {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace varnel::run_parts_detail
