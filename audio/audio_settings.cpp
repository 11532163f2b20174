#include "audio/audio_settings.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "app/profile/env.h"
#include "app/profile/game_profile.h"
#include "runtime/base/error.h"

namespace varnel::audio {
namespace {

struct SettingsSource {
    std::mutex mutex;
    std::function<AudioSettings()> source;
};

SettingsSource& settings_source() {
    static SettingsSource source;
    return source;
}

const char* non_empty(const char* value) { return value && *value ? value : nullptr; }

}  // namespace

AudioSettings audio_settings() {
    SettingsSource& s = settings_source();
    std::function<AudioSettings()> source;
    {
        std::lock_guard lock(s.mutex);
        source = s.source;
    }
    return source ? source() : AudioSettings{};
}

void set_audio_settings_source(std::function<AudioSettings()> source) {
    SettingsSource& s = settings_source();
    std::lock_guard lock(s.mutex);
    s.source = std::move(source);
}

std::filesystem::path user_data_directory() {
    if (const auto value = varnel::env("DATA_DIR"); value && !value->empty())
        return std::filesystem::path(*value);
    // The folder the platform's per-user preference path names on this system.
    std::filesystem::path base;
    if (const char* xdg = non_empty(std::getenv("XDG_DATA_HOME"))) {
        base = xdg;
    } else if (const char* home = non_empty(std::getenv("HOME"))) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        throw quorvex::Error(
            "Cannot determine the user data directory: neither XDG_DATA_HOME nor HOME is set");
    }
    const GameProfile& profile = game();
    std::filesystem::path folder = base;
    for (const char* name : profile.data_folder_names)
        if (name && *name) folder /= name;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

}  // namespace varnel::audio
