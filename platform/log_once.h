#pragma once
// One-time diagnostics: repeatable messages are printed only the first time their key is seen.
// Every subsystem reports through it, so it sits below all of them.

#include <string_view>

namespace varnel {

// Writes the message and a newline to standard error the first time the key is seen in the
// process; later calls with the same key write nothing. Main thread only.
void log_once(std::string_view key, std::string_view message);

}  // namespace varnel
