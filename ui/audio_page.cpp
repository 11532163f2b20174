/*
 * Draws the audio rows from the shared settings object and passes volume changes on to the output.
 * A pass first works out whether sound is available or may still become so, and locks the rows if
 * it is not. A changed row then writes its setting, applies the resulting gain and saves, in that
 * order. Device queries and gain changes go through the functions in audio_face() when those are
 * filled.
 */
#include "ui/audio_page.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "audio/audio_sink.h"
#include "profile/env.h"
#include "settings/settings.h"
#include "ui/interface_frame.h"
#include "ui/settings_rows.h"
#include "ui/theme.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

bool has_device() {
    const auto& f = audio_face().has_device;
    return f ? f() : audio::AudioSink::instance().has_device();
}

// Turns the stored percentage into a gain from 0 to 1: volume 35 gives 0.35, and a stored 140 is
// clamped to 1.0. Mute sends 0 but leaves s.volume alone, so unmuting brings back the earlier
// loudness.
void apply_gain(const settings::Settings& s) {
    const float gain = s.mute ? 0.0f : static_cast<float>(std::clamp(s.volume, 0, 100)) / 100.0f;
    if (const auto& f = audio_face().set_volume)
        f(gain);
    else
        audio::AudioSink::instance().set_volume(gain);
}

std::string text(const char* id) { return host_text::get(id); }

}  // namespace

AudioFace& audio_face() {
    // Process-wide: seams tests fill; an empty one asks the process's audio sink.
    static AudioFace face;
    return face;
}

void audio_page(MenuState& state) {
    settings::Settings& s = settings::current();
    const bool device = has_device();
    const bool no_audio = env_set("NO_AUDIO");
    // Before boot a missing device does not lock the page, because the device may still open when
    // the game starts. NO_AUDIO rules that out, so it locks the rows at that stage too.
    const bool usable = device || (state.before_boot && !no_audio);
    const std::string switch_name = env_name("NO_AUDIO");
    const std::string lock_note =
        no_audio ? host_text::format("launcher.audio.off_by", {&switch_name, 1})
                 : text("launcher.audio.no_audio_device");
    const auto options = [&](const char* key, const char* help) {
        RowOptions o = setting_row_options(key, text(help));
        // Replaces any note already set for the row, so the missing output is the reason given.
        if (!usable) {
            o.disabled = true;
            o.note = lock_note;
        }
        return o;
    };

    page_section(text("launcher.audio.output").c_str());
    int volume = std::clamp(s.volume, 0, 100);
    if (page_slider(text("launcher.audio.volume").c_str(), volume, 0, 100, 5, "%d%%",
                    options("audio.volume", "launcher.audio.loudness_of_everything_the_game"))) {
        s.volume = volume;
        apply_gain(s);
        settings::save();
    }
    if (page_toggle(text("launcher.audio.mute").c_str(), s.mute,
                    options("audio.mute", "launcher.audio.silence_the_game_without_losing"))) {
        s.mute = !s.mute;
        apply_gain(s);
        settings::save();
    }
    const char* device_text = device ? (state.paused ? "launcher.audio.44100_hz_stereo_paused_while"
                                                     : "launcher.audio.44100_hz_stereo")
                              : usable ? "launcher.audio.opens_when_the_game_starts"
                                       : "launcher.audio.none";
    page_info(text("launcher.audio.device").c_str(), text(device_text));
    ImGui::Dummy({0.0f, interface_frame().unit * 0.5f});
    RowOptions restore;
    restore.disabled = !usable;
    restore.help = text("launcher.audio.full_volume_not_muted");
    if (page_button(text("launcher.audio.restore_audio_defaults").c_str(), restore,
                    palette::text)) {
        s.volume = settings::defaults().volume;
        s.mute = settings::defaults().mute;
        apply_gain(s);
        settings::save();
    }
}

}  // namespace varnel::ui
