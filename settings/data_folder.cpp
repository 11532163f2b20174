#include "settings/data_folder.h"

#include <SDL.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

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

}  // namespace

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

// Guards the one settings.ini of the per-user data folder, which every run in the process shares.
std::recursive_mutex& settings_file_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

SettingsMap read_settings_file(const fs::path& folder) {
    SettingsMap values;
    std::ifstream in(folder / settings_file_name);
    if (!in) return values;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim(text.substr(0, equals));
        if (key.empty()) continue;
        values[std::string(key)] = std::string(trim(text.substr(equals + 1)));
    }
    return values;
}

void write_settings_file(const fs::path& folder, const SettingsMap& values) {
    std::lock_guard lock(settings_file_mutex());
    fs::create_directories(folder);
    const fs::path final_path = folder / settings_file_name;
    fs::path temporary = final_path;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "# Written by " << game().program_name
            << ": the installer and the in-game menu (Esc, or L3+R3 on a gamepad).\n"
            << "# disc_image: the disc image to play from; a relative path is inside this "
               "directory.\n";
        for (const auto& [key, value] : values) {
            if (has_line_end(key)) continue;
            const std::string_view first_line =
                std::string_view(value).substr(0, value.find_first_of("\r\n"));
            out << key << '=' << first_line << '\n';
        }
        // A failed flush at close must not put a truncated file in place either.
        if (out) out.close();
        if (!out) throw std::runtime_error("Cannot write " + path_to_utf8(temporary));
    }
    fs::rename(temporary, final_path);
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
    std::lock_guard lock(settings_file_mutex());
    SettingsMap values = read_settings_file(folder);
    values["disc_image"] = path_to_utf8(settings.disc_image);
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
