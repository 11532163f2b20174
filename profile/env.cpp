/*
 * Prefixes each suffix from the game profile and asks the process environment for the result.
 */
#include "profile/env.h"

#include <cstdlib>

#include "profile/game_profile.h"

namespace varnel {

std::string env_name(std::string_view suffix) {
    std::string name = game().env_prefix;
    name += '_';
    name += suffix;
    return name;
}

std::optional<std::string> env(std::string_view suffix) {
    const char* value = std::getenv(env_name(suffix).c_str());
    if (value == nullptr) return std::nullopt;
    // Copied, so the result does not depend on the environment's own storage.
    return std::string(value);
}

bool env_set(std::string_view suffix) { return std::getenv(env_name(suffix).c_str()) != nullptr; }

}  // namespace varnel
