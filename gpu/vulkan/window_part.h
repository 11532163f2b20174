#pragma once
// The SDL window: its title and size, the windowed placement kept across fullscreen, the window
// following and the game picture's rectangle in it.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

// The window scale (1 to 4; 0 counts as 1) that is wanted, lowered until a window of that many
// times 480x272 fits a usable display area of width x height; at least 1. A side of 0 or less
// means the area is unknown, and the wanted scale stands.
unsigned fitting_window_scale(unsigned wanted, int width, int height);

class FramebufferTargets;

class WindowPart {
public:
    // Start-up: SDL's video and controller subsystems and the window, shown unless asked not to.
    bool open(const settings::Settings& s, std::string& error);
    void set_title(const std::string& title) { title_ = title; }
    // Shutdown: the window goes (SDL's video stays).
    void destroy() {
        if (window_) SDL_DestroyWindow(window_);
    }

    SDL_Window* window() const { return window_; }
    // The window was closed or the program asked to end.
    void request_quit() { quit_ = true; }
    bool quit_requested() const { return quit_; }
    // A window of `scale` × the game's size, lowered to the largest that fits the window's
    // display, not while fullscreen; false when nothing changed.
    bool set_scale(unsigned scale);
    // The largest scale whose window fits the usable area of the window's display (4 when that
    // area cannot be read).
    unsigned largest_scale() const;
    // Into or out of fullscreen, the windowed size, position and maximised state kept across it;
    // false when nothing changed. `real_size` tells the size the window system has given the
    // window so far (SDL's own size takes the one asked for at once), which the switch waits
    // on.
    bool set_fullscreen(bool on, const std::function<Extent()>& real_size);

    settings::Aspect aspect() const { return aspect_; }
    void set_aspect(settings::Aspect aspect) { aspect_ = aspect; }

    // The game picture's rectangle in the swapchain image.
    Extent content_offset() const { return content_offset_; }
    Extent content_extent() const { return content_extent_; }
    void set_content(Extent offset, Extent extent) {
        content_offset_ = offset;
        content_extent_ = extent;
    }

    // Fill mode only: the share of each axis the interface keeps over targets of `render` so
    // that it is not stretched.
    bool interface_fit(Extent render, float& x, float& y) const;

    // Window following: whether the targets should be resized to `wanted` now, and a resize at
    // the next check whatever the size.
    bool should_follow(Extent wanted, Extent current, bool frame_held) {
        return follow_.check(wanted, current, frame_held);
    }
    void force_follow() { follow_.force = true; }

private:
    // Waits (with a deadline) until the window's fullscreen state is `on` and `arrived` holds
    // for the size the window system reports; false on the timeout.
    bool settle(bool on, const std::function<Extent()>& real_size,
                const std::function<bool(Extent)>& arrived) const;

    std::string title_ = default_window_title();
    SDL_Window* window_ = nullptr;
    std::uint32_t window_width_ = 960, window_height_ = 544;
    bool sdl_video_ = false;
    // Fullscreen switching: the windowed size and position, and whether it was maximised.
    std::uint32_t windowed_width_ = 0, windowed_height_ = 0;
    int windowed_x_ = 0, windowed_y_ = 0;
    bool windowed_position_valid_ = false;
    bool was_maximized_ = false;
    settings::Aspect aspect_ = settings::Aspect::original;
    WindowFollow follow_;
    Extent content_offset_;
    Extent content_extent_;
    bool quit_ = false;
};

// The render targets' size the window's game picture asks for, with the targets' scale; their
// present size while the window has none (window_state.cpp).
Extent wanted_target_extent(const WindowPart& win, const FramebufferTargets& fbs);

}  // namespace varnel::gpu
