#pragma once
// Where the message dialog's console fallback reads the player's answer: one line of standard
// input unless a reader is set (tests feed answers through it).

#include <functional>
#include <optional>
#include <string>

namespace varnel {

// One line without its line break, or nothing at the end of input.
using ConsoleLineReader = std::function<std::optional<std::string>()>;

// An empty reader goes back to standard input.
void set_console_line_reader(ConsoleLineReader reader);

// The next line from the reader in use; a trailing carriage return is dropped.
std::optional<std::string> read_console_line();

}  // namespace varnel
