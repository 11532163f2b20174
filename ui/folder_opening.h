#pragma once
// Showing a folder in the desktop's file manager through a "file:" URL, and a web page in the
// desktop's browser; what could not be opened is shown on screen for the user to open by hand.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::ui {

// The "file:" URL of a UTF-8 path: backslashes become slashes, drive paths get "file:///",
// network shares "file:", and every byte but ASCII letters, digits, "-./:_~" and UTF-8 bytes is
// percent-encoded.
std::string file_url(std::string_view path);

// Creates the folder (errors ignored) and hands its URL to the opener; false, with a line on
// standard output and the folder notice raised, when the opener could not be started.
bool open_folder(const std::filesystem::path& folder);

// Hands a web address to the opener; false, with the line on standard output and the notice
// raised for the address, when the opener could not be started.
bool open_link(const std::string& address);

// A folder or web page that could not be opened, shown on screen with its path or address (so
// the user can go there by hand) until it is dismissed. Raising it prints the "[menu] cannot
// open" line.
struct FolderNotice {
    std::string path;  // or the web address
    std::string reason;
    bool shown = false;  // drawn at least once
    bool link = false;   // a web address, not a folder
};
void report_folder_not_opened(const std::string& path, const std::string& reason);
void report_link_not_opened(const std::string& address, const std::string& reason);
const std::optional<FolderNotice>& folder_notice();
// Draws the raised notice as a modal box over whatever page is up (every interface frame, after
// the page); OK, Return or `back` dismisses it. The caller takes that Back at the start of the
// frame, before the page under the notice could read it.
void draw_folder_notice(bool back);

}  // namespace varnel::ui
