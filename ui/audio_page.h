#pragma once
// The Audio tab: volume, mute, the output device's state and restoring the audio defaults. Each
// change reaches the audio sink and "settings.ini" at once.

#include <functional>

#include "ui/menu_shell.h"

namespace varnel::ui {

// The sink as the page sees it; an empty member asks the process's sink.
struct AudioFace {
    std::function<bool()> has_device;
    std::function<void(float)> set_volume;
};
AudioFace& audio_face();

void audio_page(MenuState& state);

}  // namespace varnel::ui
