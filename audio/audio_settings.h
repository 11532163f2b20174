#pragma once
// What the audio services read of the user's settings: the output volume, the mute switch and
// the per-user data folder, from the settings store unless a source has been installed (tests
// and tools hand in their own values).

#include <filesystem>
#include <functional>

namespace varnel::audio {

struct AudioSettings {
    int volume = 100;   // "audio.volume", percent 0..100
    bool mute = false;  // "audio.mute"
};

// The settings in effect: the installed source's answer, else "audio.volume" and "audio.mute"
// of the settings store.
AudioSettings audio_settings();
// Replaces the source of the settings (an empty function restores the defaults).
void set_audio_settings_source(std::function<AudioSettings()> source);

// The per-user data folder of the settings store (SKRQ_DATA_DIR when set and not empty, else
// the platform's per-user folder); throws when neither can be determined.
std::filesystem::path user_data_directory();

}  // namespace varnel::audio
