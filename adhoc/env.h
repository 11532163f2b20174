#pragma once
// Environment switches of the ad hoc subsystem, named "SKRQ_" + suffix. The one place that
// reads them, so the program-wide environment helper can take over later.

#include <optional>
#include <string>
#include <string_view>

namespace varnel::adhoc {

// The value of SKRQ_<suffix>, empty when it is not set.
std::optional<std::string> env_value(std::string_view suffix);

} // namespace varnel::adhoc
