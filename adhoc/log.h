#pragma once
// The process-wide ad hoc log: the most recent lines of every ad hoc component, each kept with
// a local time stamp, printed to standard error when asked to or while tracing is on.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::adhoc {

inline constexpr std::size_t log_capacity = 6000;

// The recorded lines, oldest first, each "HH:MM:SS.mmm " and the text.
std::vector<std::string> log_lines();

// "[adhoc] " + text, always printed.
void log_event(std::string_view text);
// "[adhoc-net] " + text, printed only while tracing is on.
void log_trace(std::string_view text);

}  // namespace varnel::adhoc
