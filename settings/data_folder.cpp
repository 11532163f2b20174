#include "settings/data_folder.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/utf8.h"
#include "profile/env.h"
#include "profile/game_profile.h"

namespace varnel::install {
namespace {

namespace fs = std::filesystem;

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool has_line_end(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// Control bytes other than tabs and line ends, and bytes that are no UTF-8 text, appear in no
// settings text that a writer or an editor makes: a line holding one is part of some other file.
bool is_binary(std::string_view line) {
    return !platform::is_valid_utf8(line) || std::any_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7f;
    });
}

bool blank(char c) { return c == ' ' || c == '\t'; }

bool must_quote(std::string_view value);

// A value between double quotes whose inner text needs them: a reader drops the quotes. Older
// files, which never quoted, hold no such value unless a user typed one by hand, so a quoted
// value like "this" still reads with its quotes.
bool reader_unquotes(std::string_view text) {
    return text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
           must_quote(text.substr(1, text.size() - 2));
}

// Blanks at either end, which a reader trims, or a text that a reader would unquote.
bool must_quote(std::string_view value) {
    return !value.empty() &&
           (blank(value.front()) || blank(value.back()) || reader_unquotes(value));
}

std::string quoted_if_needed(std::string_view value) {
    if (!must_quote(value)) return std::string(value);
    return '"' + std::string(value) + '"';
}

std::string_view unquoted(std::string_view value) {
    if (reader_unquotes(value)) return value.substr(1, value.size() - 2);
    return value;
}

// Every writer of "settings.ini" in the process; one per process, as the file on disk is.
struct SettingsWriters {
    std::recursive_mutex mutex;
    int depth = 0;  // holds by the owning thread, under `mutex`
    platform::PathLock file_lock;
};

SettingsWriters& writers() {
    static SettingsWriters instance;
    return instance;
}

}  // namespace

bool read_ini_line(std::istream& in, std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in) return false;
    bool any = false;
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            return any;
        }
        any = true;
        if (c == '\n') return true;
        if (too_long) continue;
        if (line.size() == longest_ini_line) {
            too_long = true;
            std::string().swap(line);
            continue;
        }
        line.push_back(static_cast<char>(c));
    }
}

SettingsFileLock::SettingsFileLock(const fs::path& folder) : hold_(writers().mutex) {
    SettingsWriters& shared = writers();
    if (shared.depth++ > 0) return;
    // Without a lock (no folder yet, a file system without locks) the write still goes ahead:
    // the unique temporary name keeps the file whole, only a rare lost update remains.
    std::error_code ignored;
    if (fs::is_directory(folder, ignored))
        shared.file_lock.lock(folder / "settings.ini.lock", true);
}

SettingsFileLock::~SettingsFileLock() {
    SettingsWriters& shared = writers();
    if (--shared.depth == 0) shared.file_lock.unlock();
}

void remove_abandoned_writes(const fs::path& folder) {
    for (const char* file : {settings_file_name, "launcher.ini"}) {
        const std::vector<fs::path> left = platform::abandoned_temporaries(folder / file, ".part");
        if (left.empty()) continue;
        // A writer at work holds the file's lock for as long as its temporary file exists; one
        // that is busy now is left for the next start. Without locks the writer's process
        // decides alone.
        platform::PathLock lock;
        if (lock.lock(folder / (std::string(file) + ".lock"), false) ==
            std::errc::resource_unavailable_try_again)
            continue;
        for (const fs::path& path : left) {
            std::error_code ec;
            if (!fs::is_directory(fs::symlink_status(path, ec))) fs::remove(path, ec);
        }
    }
}

bool claim_data_folder(const fs::path& folder, platform::PathLock& claim, std::string& message) {
    std::error_code ignored;
    if (!fs::is_directory(folder, ignored)) return true;
    const std::error_code error = claim.lock(folder, false);
    if (!error) remove_abandoned_writes(folder);
    if (error != std::errc::resource_unavailable_try_again) return true;
    message = "The data folder " + path_to_utf8(folder) + " is in use by another running " +
              game().program_name + ". Close that one first.";
    return false;
}

fs::path user_data_directory() {
    const std::optional<std::string> override_folder = env("DATA_DIR");
    if (override_folder && !override_folder->empty()) return path_from_utf8(*override_folder);
    const GameProfile& profile = game();
    char* folder = SDL_GetPrefPath(profile.data_folder_names[0], profile.data_folder_names[1]);
    if (folder == nullptr)
        throw std::runtime_error(std::string("Cannot determine the user data directory: ") +
                                 SDL_GetError());
    fs::path path = path_from_utf8(folder);
    SDL_free(folder);
    return path;
}

fs::path path_from_utf8(std::string_view text) { return fs::path(std::string(text)); }

std::string path_to_utf8(const fs::path& path) { return path.string(); }

SettingsMap read_settings_file(const fs::path& folder) {
    SettingsFileState ignored;
    return read_settings_file(folder, ignored);
}

SettingsMap read_settings_file(const fs::path& folder, SettingsFileState& state) {
    SettingsMap values;
    const fs::path path = folder / settings_file_name;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        state = SettingsFileState::missing;
        return values;
    }
    state = SettingsFileState::unreadable;
    if (ec || !fs::is_regular_file(status)) return values;
    std::ifstream in(path, std::ios::binary);
    if (!in) return values;
    std::string line;
    bool too_long = false;
    for (std::size_t number = 1; read_ini_line(in, line, too_long); ++number) {
        if (is_binary(line)) return {};
        if (too_long) {
            std::cerr << "[settings] settings.ini: line " << number << " is longer than "
                      << longest_ini_line << " bytes; it is ignored\n";
            continue;
        }
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim(text.substr(0, equals));
        if (key.empty()) continue;
        values[std::string(key)] = std::string(unquoted(trim(text.substr(equals + 1))));
    }
    if (in.bad()) return {};
    state = SettingsFileState::read;
    return values;
}

void write_settings_file(const fs::path& folder, const SettingsMap& values) {
    fs::create_directories(folder);
    SettingsFileLock lock(folder);
    const fs::path final_path = folder / settings_file_name;
    std::string text = std::string("# Written by ") + game().program_name +
                       ": the installer and the in-game menu (Esc, or L3+R3 on a gamepad).\n"
                       "# disc_image: the disc image to play from; a relative path is inside "
                       "this directory.\n";
    for (const auto& [key, value] : values) {
        if (has_line_end(key)) continue;
        const std::string_view first_line =
            std::string_view(value).substr(0, value.find_first_of("\r\n"));
        std::string line = key + '=' + quoted_if_needed(first_line);
        // A reader takes a file with such bytes for no settings file at all.
        if (is_binary(line)) {
            std::cerr << "[settings] not writing " << key.substr(0, 64)
                      << ": it is not UTF-8 text without control bytes\n";
            continue;
        }
        if (line.size() > longest_ini_line) {
            std::cerr << "[settings] not writing " << key.substr(0, 64) << ": the line would be "
                      << line.size() << " bytes, more than " << longest_ini_line << '\n';
            continue;
        }
        text += line;
        text += '\n';
    }
    // The temporary name is this process's own: another process writing at the same moment
    // never writes into it, so the rename puts one writer's whole file in place.
    const fs::path temporary = platform::own_temporary(final_path, ".part");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (platform::write_file_synced(temporary, {bytes, text.size()})) {
        std::error_code ignored;
        if (!fs::is_directory(temporary, ignored)) fs::remove(temporary, ignored);
        throw std::runtime_error("Cannot write " + path_to_utf8(temporary));
    }
    fs::rename(temporary, final_path);
    if (const std::error_code synced = platform::sync_path(folder))
        throw std::runtime_error("Cannot write " + path_to_utf8(folder) + ": " + synced.message());
}

UserSettings load_settings(const fs::path& folder) {
    UserSettings settings;
    const SettingsMap values = read_settings_file(folder);
    const auto found = values.find("disc_image");
    if (found != values.end() && !found->second.empty())
        settings.disc_image = path_from_utf8(found->second);
    return settings;
}

void save_settings(const fs::path& folder, const UserSettings& settings) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    SettingsFileLock lock(folder);
    SettingsMap values = read_settings_file(folder);
    std::string image = path_to_utf8(settings.disc_image);
    // Left out of the file, the installation would point at no image.
    if (is_binary(image))
        throw std::runtime_error(
            "Cannot record the disc image: its path is not UTF-8 text. Move or rename the image "
            "to a folder and file name of letters, digits and common signs.");
    values["disc_image"] = std::move(image);
    write_settings_file(folder, values);
}

std::optional<Installation> find_installation(const fs::path& folder) {
    Installation found;
    found.executable = folder / "EBOOT.ELF";
    std::error_code error;
    if (!fs::is_regular_file(found.executable, error)) return std::nullopt;
    const UserSettings settings = load_settings(folder);
    found.image_is_copy = !settings.disc_image.is_absolute();
    found.disc_image = found.image_is_copy ? folder / settings.disc_image : settings.disc_image;
    return found;
}

}  // namespace varnel::install
