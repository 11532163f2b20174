#include "utility/console_input.h"

#include <iostream>
#include <utility>

namespace varnel {
namespace {

ConsoleLineReader& line_reader() {
    // The console is the process's: one reader of its input, set before a run asks (tests).
    static ConsoleLineReader reader;
    return reader;
}

std::optional<std::string> read_standard_input() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
}

}  // namespace

void set_console_line_reader(ConsoleLineReader reader) { line_reader() = std::move(reader); }

std::optional<std::string> read_console_line() {
    const ConsoleLineReader& reader = line_reader();
    std::optional<std::string> line = reader ? reader() : read_standard_input();
    if (line && !line->empty() && line->back() == '\r') line->pop_back();
    return line;
}

}  // namespace varnel
