#include "app/dispatch_limit.h"

#include <string>

#include "runtime/base/error.h"

namespace varnel {

std::uint64_t dispatch_limit(const char* value) {
    if (value == nullptr || *value == '\0') return default_dispatch_limit;
    std::uint64_t limit = 0;
    // The number must make up the whole text: a sign would otherwise wrap "-1" round to 2^64-1.
    if (!quorvex::parse_c_unsigned(value, limit) || limit == 0)
        throw quorvex::Error(std::string("Invalid QUORVEX_MAX_DISPATCHES value: ") + value);
    return limit;
}

}  // namespace varnel
