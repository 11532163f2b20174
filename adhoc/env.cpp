/*
 * Looks up a prefixed environment variable; one set to empty text still counts as set.
 */
#include "adhoc/env.h"

#include <cstdlib>

namespace varnel::adhoc {

std::optional<std::string> env_value(std::string_view suffix) {
    const std::string name = "SKRQ_" + std::string(suffix);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

} // namespace varnel::adhoc
