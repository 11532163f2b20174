#pragma once
// What the audio services read of the user's settings: the output volume, the mute switch and
// the per-user data folder. A small stand-in until the settings store provides them; it gives
// the store's defaults unless a source has been installed.

#include <filesystem>
#include <functional>

namespace varnel::audio {

struct AudioSettings {
    int volume = 100;   // "audio.volume", percent 0..100
    bool mute = false;  // "audio.mute"
};

// The settings in effect: the installed source's answer, else the defaults.
AudioSettings audio_settings();
// Replaces the source of the settings (an empty function restores the defaults).
void set_audio_settings_source(std::function<AudioSettings()> source);

// The per-user data folder: SKRQ_DATA_DIR when set and not empty, else the platform's per-user
// data folder for the game profile's two folder names. Throws quorvex::Error when neither can
// be determined.
std::filesystem::path user_data_directory();

}  // namespace varnel::audio
