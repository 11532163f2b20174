// Window-state operations: fullscreen, window scale, aspect, present mode and sharp scaling,
// and the resize of the render targets that window following asks for.
#include <SDL_vulkan.h>

#include <algorithm>
#include <iostream>

#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"
#include "profile/game_profile.h"

namespace varnel::gpu {

using Impl = VulkanRenderer::Impl;

Extent wanted_target_extent(const WindowPart& win, const FramebufferTargets& fbs) {
    return wanted_target_extent(win.content_extent(), fbs.render_extent(), fbs.internal_scale(),
                                win.aspect());
}

settings::Aspect VulkanRenderer::usable_aspect(settings::Aspect aspect) {
    return aspect == settings::Aspect::fill && !supports_fill() ? settings::Aspect::original
                                                                : aspect;
}

bool VulkanRenderer::supports_fill() { return game().aspect_frame != nullptr; }

float VulkanRenderer::game_aspect() const {
    if (impl_ && impl_->win.aspect() == settings::Aspect::fill &&
        impl_->fbs.render_extent().height != 0)
        return float(impl_->fbs.render_extent().width) / float(impl_->fbs.render_extent().height);
    return 1.7647059f;
}

void VulkanRenderer::set_aspect(settings::Aspect aspect) {
    Impl& r = *impl_;
    r.win.set_aspect(usable_aspect(aspect));
    r.win.force_follow();
    r.follow_window();
}

void VulkanRenderer::set_present_mode(settings::PresentMode mode) {
    impl_->present_state.set_present_setting(mode);
    impl_->present_state.ask_recreate();
}

bool VulkanRenderer::supports_present_mode(settings::PresentMode mode) const {
    if (!impl_ || !impl_->available) return false;
    auto offered = [&](VkPresentModeKHR m) { return impl_->present_state.offers(m); };
    if (mode == settings::PresentMode::mailbox) return offered(VK_PRESENT_MODE_MAILBOX_KHR);
    if (mode == settings::PresentMode::immediate) return offered(VK_PRESENT_MODE_IMMEDIATE_KHR);
    return true;
}

void VulkanRenderer::set_sharp_screen(bool on) { impl_->present_state.set_sharp_screen(on); }
void VulkanRenderer::set_ui_draw_data(ImDrawData* data) { impl_->gui.set_draw_data(data); }

void VulkanRenderer::set_window_scale(unsigned scale) {
    if (impl_->win.set_scale(scale)) impl_->present_state.ask_recreate();
}

unsigned VulkanRenderer::largest_window_scale() const {
    return impl_ ? impl_->win.largest_scale() : 4;
}

void VulkanRenderer::set_fullscreen(bool on) {
    Impl& r = *impl_;
    const auto real_size = [&r] {
        return surface_extent(r.core, r.win.window(), r.fbs.render_extent());
    };
    if (r.win.set_fullscreen(on, real_size)) r.present_state.ask_recreate();
}

bool WindowPart::interface_fit(Extent render, float& x, float& y) const {
    if (aspect_ != settings::Aspect::fill || render.width == 0 || render.height == 0) return false;
    const float a = float(render.height) / 272.0f;
    const float b = float(render.width) / 480.0f;
    const float m = std::min(a, b);
    x = m / b;
    y = m / a;
    return x < 0.999f || y < 0.999f;
}

unsigned fitting_window_scale(unsigned wanted, int width, int height) {
    unsigned s = std::clamp(wanted == 0 ? 1u : wanted, 1u, 4u);
    if (width <= 0 || height <= 0) return s;
    while (s > 1 && (int(s * 480) > width || int(s * 272) > height)) --s;
    return s;
}

namespace {

// The usable area of the display that holds `window` (or of the first display before there is
// a window); 0 x 0 when it cannot be read.
SDL_Rect usable_area(SDL_Window* window) {
    SDL_Rect area{0, 0, 0, 0};
    const int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0) return SDL_Rect{0, 0, 0, 0};
    return area;
}

}  // namespace

unsigned WindowPart::largest_scale() const {
    const SDL_Rect area = usable_area(window_);
    return fitting_window_scale(4, area.w, area.h);
}

bool WindowPart::set_scale(unsigned scale) {
    if (!window_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) return false;
    const SDL_Rect area = usable_area(window_);
    const unsigned s = fitting_window_scale(scale, area.w, area.h);
    SDL_SetWindowSize(window_, int(s * 480), int(s * 272));
    return true;
}

bool WindowPart::settle(bool on, const std::function<Extent()>& real_size,
                        const std::function<bool(Extent)>& arrived) const {
    // SDL2 has no call that waits for the window manager, and it takes the size it asked for as
    // the window's at once: the size the window system reports is waited on instead, the
    // window's events pumped (and left in the queue) meanwhile.
    constexpr Uint32 kDeadlineMs = 2000;
    const Uint32 start = SDL_GetTicks();
    for (;;) {
        SDL_PumpEvents();
        const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
        if (fullscreen == on && arrived(real_size())) return true;
        const Uint32 spent = SDL_GetTicks() - start;
        if (spent >= kDeadlineMs) return false;
        // Returns at once while other events wait in the queue: a short pause keeps it from
        // spinning.
        if (SDL_WaitEventTimeout(nullptr, int(std::min<Uint32>(kDeadlineMs - spent, 20))) == 1)
            SDL_Delay(5);
    }
}

namespace {

// The size of the display mode that holds `window`: what a fullscreen window fills (in pixels,
// as the drawable size is); 0 x 0 when it cannot be read.
Extent display_mode_size(SDL_Window* window) {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0 || SDL_GetDesktopDisplayMode(display, &mode) != 0) return {};
    return {std::uint32_t(std::max(mode.w, 0)), std::uint32_t(std::max(mode.h, 0))};
}

// `size` in window units as pixels, by the window's present ratio of the two.
Extent in_pixels(SDL_Window* window, Extent size) {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_Vulkan_GetDrawableSize(window, &pw, &ph);
    if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) return size;
    return {std::uint32_t(std::uint64_t(size.width) * std::uint32_t(pw) / std::uint32_t(w)),
            std::uint32_t(std::uint64_t(size.height) * std::uint32_t(ph) / std::uint32_t(h))};
}

}  // namespace

bool WindowPart::set_fullscreen(bool on, const std::function<Extent()>& real_size) {
    if (!window_) return false;
    const bool now = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    if (now == on) return false;
    if (on) {
        was_maximized_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
        if (!was_maximized_) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window_, &w, &h);
            windowed_width_ = std::uint32_t(std::max(w, 0));
            windowed_height_ = std::uint32_t(std::max(h, 0));
            SDL_GetWindowPosition(window_, &windowed_x_, &windowed_y_);
            windowed_position_valid_ = true;
        }
    }
    const Extent full = display_mode_size(window_);
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        std::cout << "[window] fullscreen change failed: " << SDL_GetError() << std::endl;
        return false;
    }
    const auto timed_out = [] {
        std::cout << "[window] fullscreen transition timed out: " << SDL_GetError() << std::endl;
    };
    // A display whose mode cannot be read leaves only the fullscreen flag to wait for. Some
    // systems give the mode in window units, the surface in pixels.
    const bool known = full.width > 0 && full.height > 0;
    const Extent full_pixels = in_pixels(window_, full);
    const auto filled = [&](Extent e) {
        const bool fills = e == full || e == full_pixels;
        return !known || fills == on;
    };
    const bool settled = settle(on, real_size, filled);
    if (!settled) timed_out();
    if (!on && settled) {
        if (was_maximized_) {
            SDL_MaximizeWindow(window_);
        } else {
            if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(window_);
            const bool sized = windowed_width_ > 0 && windowed_height_ > 0;
            if (sized) SDL_SetWindowSize(window_, int(windowed_width_), int(windowed_height_));
            if (windowed_position_valid_) SDL_SetWindowPosition(window_, windowed_x_, windowed_y_);
            const Extent windowed = in_pixels(window_, {windowed_width_, windowed_height_});
            if (!settle(false, real_size, [&](Extent e) { return !sized || e == windowed; }))
                timed_out();
        }
    }
    return true;
}

// ---- start-up ----

bool WindowPart::open(const settings::Settings& s, std::string& error) {
    const int scale = std::clamp(s.window_scale == 0 ? 1 : s.window_scale, 1, 4);
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("SDL_Init failed: ") + SDL_GetError();
        return false;
    }
    sdl_video_ = true;
    // Bindings name face buttons by position; SDL would otherwise number some pads by label.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        std::cout << "[pad] no gamepad support: " << SDL_GetError() << std::endl;
    // A stored scale too large for this display (another screen, a lower resolution) opens
    // the largest window that fits instead.
    const SDL_Rect area = usable_area(nullptr);
    const unsigned fitting = fitting_window_scale(unsigned(scale), area.w, area.h);
    window_width_ = fitting * 480;
    window_height_ = fitting * 272;
    Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE;
    if (s.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               int(window_width_), int(window_height_), flags);
    if (!window_) {
        error = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
        return false;
    }
    const auto background = env("BACKGROUND_WINDOW");
    if (!(background && !background->empty() && (*background)[0] == '1')) {
        SDL_ShowWindow(window_);
        if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window_);
        SDL_RaiseWindow(window_);
    }
    return true;
}

}  // namespace varnel::gpu
