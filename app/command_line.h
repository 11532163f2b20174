#pragma once
// The main program's command line: "[--play] [game_dir]" and "--install [image.iso
// [--in-place]]" ("--adhoc-server [port]" is taken by main before these are parsed).

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnel {

struct Options {
    std::optional<std::filesystem::path> game_dir;  // in the active code page
    bool play = false;
    bool install = false;
    std::optional<std::filesystem::path> image;  // from UTF-8
    bool in_place = false;
};

// A bad command line. An empty message means that the usage text was asked for.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// Reads the arguments after the program name, strictly left to right.
Options parse_options(int argc, const char* const* argv);

// The usage of the program as it was started (its file name), so that it names its own options
// under the name the user typed.
std::string usage_text(std::string_view program);

// The file name of argv[0]; the profile's program name when there is none.
std::string invoked_name(const char* argv0);

// The setup from a disc image without screens; 0 or 1.
int install_from_command_line(const Options& options);

}  // namespace varnel
