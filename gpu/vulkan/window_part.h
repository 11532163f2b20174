#pragma once
// The SDL window: its title and size, the windowed placement kept across fullscreen, the window
// following and the game picture's rectangle in it.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct WindowPart {
    std::string title = default_window_title();
    SDL_Window* window = nullptr;
    std::uint32_t window_width = 960, window_height = 544;
    bool sdl_video = false;
    // Fullscreen switching: the windowed size and position, and whether it was maximised.
    std::uint32_t windowed_width = 0, windowed_height = 0;
    int windowed_x = 0, windowed_y = 0;
    bool windowed_position_valid = false;
    bool was_maximized = false;
    settings::Aspect aspect = settings::Aspect::original;
    WindowFollow follow;
    Extent content_offset;
    Extent content_extent;

    // Start-up: SDL's video and controller subsystems and the window, shown unless asked not to.
    bool open(const settings::Settings& s, std::string& error);
};

}  // namespace varnel::gpu
