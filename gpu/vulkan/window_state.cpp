// Window-state operations: fullscreen, window scale, aspect, present mode and sharp scaling,
// and the resize of the render targets that window following asks for.
#include <iostream>

#include "profile/game_profile.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {

using Impl = VulkanRenderer::Impl;

settings::Aspect VulkanRenderer::usable_aspect(settings::Aspect aspect) {
    return aspect == settings::Aspect::fill && !supports_fill() ? settings::Aspect::original
                                                                : aspect;
}

bool VulkanRenderer::supports_fill() { return game().aspect_frame != nullptr; }

float VulkanRenderer::game_aspect() const {
    if (impl_ && impl_->aspect == settings::Aspect::fill && impl_->render_extent.height != 0)
        return float(impl_->render_extent.width) / float(impl_->render_extent.height);
    return 1.7647059f;
}

void VulkanRenderer::set_aspect(settings::Aspect aspect) {
    Impl& r = *impl_;
    r.aspect = usable_aspect(aspect);
    r.follow.force = true;
    r.follow_window();
}

void VulkanRenderer::set_present_mode(settings::PresentMode mode) {
    impl_->present_setting = mode;
    impl_->recreate_swapchain_flag = true;
}

bool VulkanRenderer::supports_present_mode(settings::PresentMode mode) const {
    if (!impl_ || !impl_->available) return false;
    auto offered = [&](VkPresentModeKHR m) {
        for (VkPresentModeKHR p : impl_->present_modes)
            if (p == m) return true;
        return false;
    };
    if (mode == settings::PresentMode::mailbox) return offered(VK_PRESENT_MODE_MAILBOX_KHR);
    if (mode == settings::PresentMode::immediate) return offered(VK_PRESENT_MODE_IMMEDIATE_KHR);
    return true;
}

void VulkanRenderer::set_sharp_screen(bool on) { impl_->sharp_screen = on; }
void VulkanRenderer::set_ui_draw_data(ImDrawData* data) { impl_->ui_draw_data = data; }

void VulkanRenderer::set_window_scale(unsigned scale) {
    Impl& r = *impl_;
    if (!r.window || (SDL_GetWindowFlags(r.window) & SDL_WINDOW_FULLSCREEN)) return;
    const unsigned s = std::clamp(scale == 0 ? 1u : scale, 1u, 4u);
    SDL_SetWindowSize(r.window, int(s * 480), int(s * 272));
    r.recreate_swapchain_flag = true;
}

void VulkanRenderer::set_fullscreen(bool on) {
    Impl& r = *impl_;
    if (!r.window) return;
    const bool now = (SDL_GetWindowFlags(r.window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (now == on) return;
    if (on) {
        r.was_maximized = (SDL_GetWindowFlags(r.window) & SDL_WINDOW_MAXIMIZED) != 0;
        if (!r.was_maximized) {
            int w = 0, h = 0;
            SDL_GetWindowSize(r.window, &w, &h);
            r.windowed_width = std::uint32_t(std::max(w, 0));
            r.windowed_height = std::uint32_t(std::max(h, 0));
            SDL_GetWindowPosition(r.window, &r.windowed_x, &r.windowed_y);
            r.windowed_position_valid = true;
        }
    }
    if (SDL_SetWindowFullscreen(r.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        std::cout << "[window] fullscreen change failed: " << SDL_GetError() << std::endl;
        return;
    }
    if (!on) {
        if (r.was_maximized) {
            SDL_MaximizeWindow(r.window);
        } else {
            if (SDL_GetWindowFlags(r.window) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(r.window);
            if (r.windowed_width > 0 && r.windowed_height > 0)
                SDL_SetWindowSize(r.window, int(r.windowed_width), int(r.windowed_height));
            if (r.windowed_position_valid)
                SDL_SetWindowPosition(r.window, r.windowed_x, r.windowed_y);
        }
    }
    r.recreate_swapchain_flag = true;
}

bool Impl::interface_fit(float& x, float& y) const {
    if (aspect != settings::Aspect::fill || render_extent.width == 0 || render_extent.height == 0)
        return false;
    const float a = float(render_extent.height) / 272.0f;
    const float b = float(render_extent.width) / 480.0f;
    const float m = std::min(a, b);
    x = m / b;
    y = m / a;
    return x < 0.999f || y < 0.999f;
}

}  // namespace varnel::gpu
