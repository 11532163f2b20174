#pragma once
// What the update's drawing reads of the update state; internal to the update's sources.

#include <cstdint>
#include <functional>
#include <string>

#include "mods/self_update.h"

namespace varnel::tq {

struct UpdateTexts {
    std::string latest_tag;
    std::string error_text;
    std::string zip_url;
    std::string newer_version;
};

UpdateTexts update_texts();
void set_update_status(UpdateStatus status);
void start_update_check_thread();
void start_update_download_thread();
enum class ButtonKind { recheck, primary, inactive };

struct ButtonLabel {
    std::string text;
    ButtonKind kind;
};

// The button's label and kind for a status, shortened to fit `width` as measured at the font
// size `font`.
ButtonLabel update_button_label(UpdateStatus status, const UpdateTexts& texts, float width,
                                float font,
                                const std::function<float(const std::string&)>& measure);
// What pressing the button does in that status: a new check or the download.
void press_update_button(UpdateStatus status, const UpdateTexts& texts);
// Whether the banner announces a newer version; hides it for good once dismissed.
bool update_banner_visible();
void dismiss_update_banner(const std::string& version);

// The cheats probe of the hooks, else whether any of the game's cheats is on: non-zero when on.
int update_cheats();
// The newer version the user dismissed in this run (interface thread only).
std::string& dismissed_version();

}  // namespace varnel::tq
