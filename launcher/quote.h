#pragma once
// Quoting one argument for a command line that is split by the Windows rules (backslashes
// count only before a double quote). Kept for a Windows build; Linux passes argv as it is.

#include <string>
#include <string_view>

namespace varnel::launcher {

// Every argument is quoted, an empty one becomes "".
std::string quote_command_line_argument(std::string_view argument);

}  // namespace varnel::launcher
