#pragma once
// The interface's texts by dotted id ("dialog.", "keyboard.", "save.", "launcher."). Only the
// built-in English table exists so far; an unknown id shows as itself.

#include <span>
#include <string>
#include <string_view>

namespace varnel::ui::host_text {

// The id's text, or the id itself when no table knows it. Safe from any thread.
std::string get(std::string_view id);

// The text of `get` with every "{i}" replaced by argument i (counting from 0); a placeholder
// without an argument stays as it is.
std::string format(std::string_view id, std::span<const std::string> arguments);

}  // namespace varnel::ui::host_text
