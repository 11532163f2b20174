/*
 * Keeps the texture dump switch as a line in "launcher.ini" and, at start-up, turns it into
 * environment variables for the game. The setter rewrites the file around that one line, and
 * apply_texture_dump reads it back. Since the variables are the only channel to the game code,
 * apply_texture_dump has to run before they are read.
 */
#include "mods/texture_dump.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "profile/env.h"
#include "settings/data_folder.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;

// The switch lines are matched whole, so "texture_dump = 1" with blanks is not recognised. The
// prefix is used to remove old entries whatever their value.
constexpr std::string_view key_prefix = "texture_dump=";
constexpr std::string_view line_on = "texture_dump=1";
constexpr std::string_view line_off = "texture_dump=0";

fs::path launcher_ini_file() { return install::user_data_directory() / "launcher.ini"; }

// Nothing when the file exists but cannot be read; no lines when it is missing.
std::optional<std::vector<std::string>> read_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    // This test precedes the one for errors because a missing file may set the error code too.
    if (status.type() == fs::file_type::not_found) return lines;
    if (error || status.type() != fs::file_type::regular) return std::nullopt;
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    // A normal end of file also sets the fail bit, so only `bad` tells a read error. Returning the
    // lines read so far would let the setter write back a shortened file.
    if (in.bad()) return std::nullopt;
    return lines;
}

// C streams: this runs before main, where the C++ standard streams may not be set up yet.
void print(std::FILE* stream, const std::string& line) {
    std::fputs((line + "\n").c_str(), stream);
    std::fflush(stream);
}

void set_game_env(std::string_view suffix, const std::string& value) {
    ::setenv(env_name(suffix).c_str(), value.c_str(), 1);
}

}  // namespace

bool texture_dump_setting() {
    try {
        bool on = false;
        for (const std::string& line :
             read_lines(launcher_ini_file()).value_or(std::vector<std::string>{})) {
            // The last matching line wins: a 1 followed by a 0 means off.
            if (line == line_on) on = true;
            if (line == line_off) on = false;
        }
        return on;
    } catch (const std::exception&) {
        return false;
    }
}

bool set_texture_dump_setting(bool on) {
    try {
        const fs::path file = launcher_ini_file();
        const std::optional<std::vector<std::string>> lines = read_lines(file);
        if (!lines) return false;
        std::vector<std::string> kept;
        for (const std::string& line : *lines)
            if (!line.starts_with(key_prefix)) kept.push_back(line);
        kept.emplace_back(on ? line_on : line_off);

        // The new text goes to a file beside the old one and replaces it by a rename, so a failed
        // write leaves the old settings intact.
        fs::path temporary = file;
        temporary += ".tmp";
        std::error_code error;
        {
            std::ofstream out(temporary, std::ios::trunc);
            for (const std::string& line : kept) out << line << '\n';
            out.flush();
            if (out) out.close();
            if (!out) {
                fs::remove(temporary, error);
                return false;
            }
        }
        fs::rename(temporary, file, error);
        if (error) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

fs::path texture_dump_folder() { return install::user_data_directory() / "TextureDump"; }

bool apply_texture_dump() {
    try {
        if (!texture_dump_setting()) return false;
        const std::optional<std::string> dump = env("TEXTURE_DUMP");
        // A folder already named in the environment takes precedence and is not created here.
        if (!dump || dump->empty()) {
            const fs::path folder = texture_dump_folder();
            std::error_code error;
            fs::create_directories(folder, error);
            if (!error && !fs::is_directory(folder, error))
                error = std::make_error_code(std::errc::not_a_directory);
            if (error) {
                print(stderr, "[texdump] cannot create " + install::path_to_utf8(folder) + ": " +
                                  error.message());
                return false;
            }
            set_game_env("TEXTURE_DUMP", install::path_to_utf8(folder));
        }
        // An explicit choice of texture pack is respected; otherwise the pack is turned off while
        // dumping.
        if (!env_set("TEXTURE_PACK")) set_game_env("TEXTURE_PACK", "0");
        print(stdout, "[texdump] on: dumping to " + env("TEXTURE_DUMP").value_or("") +
                          "; texture mod skipped");
        return true;
    } catch (const std::exception& failure) {
        // This runs before main, where an escaping exception would end the process.
        print(stderr, std::string("[texdump] not started: ") + failure.what());
        return false;
    }
}

}  // namespace varnel::tq
