#pragma once
// The renderer's side of window input: what the input object reads of the window, the swapchain
// and the game picture's rectangle, and the hotkeys' actions (input_events.cpp).

#include "gpu/vulkan/renderer.h"
#include "window/window_input.h"

namespace varnel::gpu {

class RendererInputHost final : public input::WindowHost {
public:
    explicit RendererInputHost(VulkanRenderer::Impl& renderer) : r_(renderer) {}

    SDL_Window* window() const override;
    Surface surface() const override;
    std::uint64_t frames_presented() const override;
    void hotkey(input::Hotkey key) override;

private:
    VulkanRenderer::Impl& r_;
};

}  // namespace varnel::gpu
