#pragma once
// The game's environment variables: the game profile's prefix, an underscore and a suffix
// ("GAME_DIR" names SKRQ_GAME_DIR). The environment is read on every call; switches that are
// consulted often are read once by their owners.

#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// The full variable name for a suffix, for messages.
std::string env_name(std::string_view suffix);

// The variable's value, or nothing when it does not exist. An empty value is an empty text:
// callers that treat "set to nothing" as unset test for it themselves.
std::optional<std::string> env(std::string_view suffix);

// True when the variable exists, whatever its value (the empty text included).
bool env_set(std::string_view suffix);

}  // namespace varnel
