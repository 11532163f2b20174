/*
 * Answers which volume and mute switch the host audio uses: an installed callback decides, and
 * without one the settings store does. The callback sits in one static guarded by a mutex.
 */
#include "audio/audio_settings.h"

#include <mutex>
#include <utility>

#include "settings/data_folder.h"
#include "settings/settings.h"

namespace varnel::audio {
namespace {

struct SettingsSource {
    std::mutex mutex;
    std::function<AudioSettings()> source;
};

SettingsSource& settings_source() {
    // Where the host audio reads its settings: set once as the program starts, for every run.
    static SettingsSource source;
    return source;
}

}  // namespace

AudioSettings audio_settings() {
    SettingsSource& s = settings_source();
    std::function<AudioSettings()> source;
    {
        // Only the copy is made under the lock, so a source may itself call back into these
        // functions without locking the mutex twice.
        std::lock_guard lock(s.mutex);
        source = s.source;
    }
    if (source) return source();
    const settings::Settings& current = settings::current();
    return AudioSettings{current.volume, current.mute};
}

void set_audio_settings_source(std::function<AudioSettings()> source) {
    SettingsSource& s = settings_source();
    std::lock_guard lock(s.mutex);
    s.source = std::move(source);
}

std::filesystem::path user_data_directory() { return install::user_data_directory(); }

}  // namespace varnel::audio
