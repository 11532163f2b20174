#pragma once
// The main program's command line: "[--play] [game_dir]" and "--install [image.iso
// [--in-place]]" ("--adhoc-server [port]" is taken by main before these are parsed).

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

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

std::string usage_text();

// The setup from a disc image without screens; 0 or 1.
int install_from_command_line(const Options& options);

}  // namespace varnel
