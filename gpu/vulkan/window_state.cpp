// Window-state operations: fullscreen, window scale, aspect, present mode and sharp scaling,
// and the resize of the render targets that window following asks for.
#include <algorithm>
#include <iostream>

#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"
#include "profile/game_profile.h"

namespace varnel::gpu {

using Impl = VulkanRenderer::Impl;

settings::Aspect VulkanRenderer::usable_aspect(settings::Aspect aspect) {
    return aspect == settings::Aspect::fill && !supports_fill() ? settings::Aspect::original
                                                                : aspect;
}

bool VulkanRenderer::supports_fill() { return game().aspect_frame != nullptr; }

float VulkanRenderer::game_aspect() const {
    if (impl_ && impl_->win.aspect == settings::Aspect::fill &&
        impl_->fbs.render_extent().height != 0)
        return float(impl_->fbs.render_extent().width) / float(impl_->fbs.render_extent().height);
    return 1.7647059f;
}

void VulkanRenderer::set_aspect(settings::Aspect aspect) {
    Impl& r = *impl_;
    r.win.aspect = usable_aspect(aspect);
    r.win.follow.force = true;
    r.follow_window();
}

void VulkanRenderer::set_present_mode(settings::PresentMode mode) {
    impl_->present_state.present_setting = mode;
    impl_->present_state.recreate_swapchain_flag = true;
}

bool VulkanRenderer::supports_present_mode(settings::PresentMode mode) const {
    if (!impl_ || !impl_->available) return false;
    auto offered = [&](VkPresentModeKHR m) {
        for (VkPresentModeKHR p : impl_->present_state.present_modes)
            if (p == m) return true;
        return false;
    };
    if (mode == settings::PresentMode::mailbox) return offered(VK_PRESENT_MODE_MAILBOX_KHR);
    if (mode == settings::PresentMode::immediate) return offered(VK_PRESENT_MODE_IMMEDIATE_KHR);
    return true;
}

void VulkanRenderer::set_sharp_screen(bool on) { impl_->present_state.sharp_screen = on; }
void VulkanRenderer::set_ui_draw_data(ImDrawData* data) { impl_->gui.ui_draw_data = data; }

void VulkanRenderer::set_window_scale(unsigned scale) {
    Impl& r = *impl_;
    if (!r.win.window || (SDL_GetWindowFlags(r.win.window) & SDL_WINDOW_FULLSCREEN)) return;
    const unsigned s = std::clamp(scale == 0 ? 1u : scale, 1u, 4u);
    SDL_SetWindowSize(r.win.window, int(s * 480), int(s * 272));
    r.present_state.recreate_swapchain_flag = true;
}

void VulkanRenderer::set_fullscreen(bool on) {
    Impl& r = *impl_;
    if (!r.win.window) return;
    const bool now = (SDL_GetWindowFlags(r.win.window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (now == on) return;
    if (on) {
        r.win.was_maximized = (SDL_GetWindowFlags(r.win.window) & SDL_WINDOW_MAXIMIZED) != 0;
        if (!r.win.was_maximized) {
            int w = 0, h = 0;
            SDL_GetWindowSize(r.win.window, &w, &h);
            r.win.windowed_width = std::uint32_t(std::max(w, 0));
            r.win.windowed_height = std::uint32_t(std::max(h, 0));
            SDL_GetWindowPosition(r.win.window, &r.win.windowed_x, &r.win.windowed_y);
            r.win.windowed_position_valid = true;
        }
    }
    if (SDL_SetWindowFullscreen(r.win.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        std::cout << "[window] fullscreen change failed: " << SDL_GetError() << std::endl;
        return;
    }
    if (!on) {
        if (r.win.was_maximized) {
            SDL_MaximizeWindow(r.win.window);
        } else {
            if (SDL_GetWindowFlags(r.win.window) & SDL_WINDOW_MAXIMIZED)
                SDL_RestoreWindow(r.win.window);
            if (r.win.windowed_width > 0 && r.win.windowed_height > 0)
                SDL_SetWindowSize(r.win.window, int(r.win.windowed_width),
                                  int(r.win.windowed_height));
            if (r.win.windowed_position_valid)
                SDL_SetWindowPosition(r.win.window, r.win.windowed_x, r.win.windowed_y);
        }
    }
    r.present_state.recreate_swapchain_flag = true;
}

bool Impl::interface_fit(float& x, float& y) const {
    if (win.aspect != settings::Aspect::fill || fbs.render_extent().width == 0 ||
        fbs.render_extent().height == 0)
        return false;
    const float a = float(fbs.render_extent().height) / 272.0f;
    const float b = float(fbs.render_extent().width) / 480.0f;
    const float m = std::min(a, b);
    x = m / b;
    y = m / a;
    return x < 0.999f || y < 0.999f;
}

// ---- start-up ----

bool WindowPart::open(const settings::Settings& s, std::string& error) {
    const int scale = std::clamp(s.window_scale == 0 ? 1 : s.window_scale, 1, 4);
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("SDL_Init failed: ") + SDL_GetError();
        return false;
    }
    sdl_video = true;
    // Bindings name face buttons by position; SDL would otherwise number some pads by label.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        std::cout << "[pad] no gamepad support: " << SDL_GetError() << std::endl;
    window_width = std::uint32_t(scale) * 480;
    window_height = std::uint32_t(scale) * 272;
    Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE;
    if (s.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                              int(window_width), int(window_height), flags);
    if (!window) {
        error = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
        return false;
    }
    const auto background = env("BACKGROUND_WINDOW");
    if (!(background && !background->empty() && (*background)[0] == '1')) {
        SDL_ShowWindow(window);
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
        SDL_RaiseWindow(window);
    }
    return true;
}

}  // namespace varnel::gpu
