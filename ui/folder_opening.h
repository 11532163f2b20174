#pragma once
// Showing a folder in the desktop's file manager through a "file:" URL.

#include <filesystem>
#include <string>
#include <string_view>

namespace varnel::ui {

// The "file:" URL of a UTF-8 path: backslashes become slashes, drive paths get "file:///",
// network shares "file:", and every byte but ASCII letters, digits, "-./:_~" and UTF-8 bytes is
// percent-encoded.
std::string file_url(std::string_view path);

// Creates the folder (errors ignored) and hands its URL to the opener; false, with a line on
// standard output, when the opener could not be started.
bool open_folder(const std::filesystem::path& folder);

}  // namespace varnel::ui
