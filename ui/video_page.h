#pragma once
// The Video tab: picture and timing settings, the font rows and restoring the page's defaults.
// Each change is stored in the live settings, handed to the renderer and saved at once.

#include <cstdint>
#include <functional>
#include <utility>

#include "settings/settings.h"
#include "ui/menu_shell.h"

namespace varnel::ui {

// What the page reads of and hands to the renderer. The layer's renderer answers an empty
// member; without a renderer the queries answer as for a 480×272 target on an unknown display.
struct VideoFace {
    std::function<std::pair<std::uint32_t, std::uint32_t>()> target_size;
    std::function<bool()> supports_fill;
    std::function<bool(settings::PresentMode)> supports_present_mode;
    std::function<float()> display_refresh;
    std::function<double()> frame_rate_now;
    std::function<double()> game_rate;
    // The largest window scale that fits the display (1 to 4).
    std::function<unsigned()> largest_window_scale;

    std::function<void(std::uint32_t)> set_internal_scale;
    std::function<void(bool)> set_fullscreen;
    std::function<void(unsigned)> set_window_scale;
    std::function<void(settings::Aspect)> set_aspect;
    std::function<void(bool)> set_sharp_screen;
    std::function<void(bool)> set_sharp_textures;
    std::function<void(bool)> set_texture_pack;
    std::function<void(settings::PresentMode)> set_present_mode;
    std::function<void(settings::FrameRate)> set_frame_rate;
    std::function<void(bool)> set_frame_rate_auto;
    std::function<void(bool)> set_perf_overlay;

    // The font picker's list and rows; empty: none.
    std::function<bool(bool back_pressed)> font_list;  // true while the list is open
    std::function<void()> font_rows;
};

// The process-wide face (main thread only).
VideoFace& video_face();

void video_page(MenuState& state);

}  // namespace varnel::ui
