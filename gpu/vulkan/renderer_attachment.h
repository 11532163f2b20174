#pragma once
// Hands the graphics engine's services a way to make the one Vulkan renderer: the program calls
// this once before start-up, and the first service or screen that wants a window gets a renderer
// whose every hook reaches the `VulkanRenderer`.

#include <memory>

#include "gpu/ge/renderer_hooks.h"

namespace varnel::gpu {

class VulkanRenderer;

// The hook record over a started renderer; the record owns it, and destroying the record shuts
// the renderer down.
std::unique_ptr<RendererHooks> make_renderer_hooks(std::unique_ptr<VulkanRenderer> renderer);

// Installs the renderer factory and the flip's statistics hooks.
void install_renderer_factory();

// The renderer behind the hook record made last, while that record lives; else null. The
// interface layer attaches to it when the services start the renderer.
VulkanRenderer* attached_renderer();

}  // namespace varnel::gpu
