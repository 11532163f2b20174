#pragma once
// The program's own interface on the renderer's window: the one Dear ImGui context with its SDL
// and Vulkan back ends, the requests that keys and buttons make (back, menu, the game layer's
// panels), the device in use, binding captures, dropped files, frames drawn over the game and
// modal page loops. Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/interface_fonts.h"
#include "ui/layer_input.h"

struct SDL_Window;
union SDL_Event;

namespace varnel::gpu {
class VulkanRenderer;
}

namespace varnel::ui {

// The outside steps the layer takes, replaceable by tests: the clock and sleep of the page loop,
// the two back ends, the interface-only present and the font search.
struct LayerSeams {
    std::function<std::int64_t()> clock;        // steady nanoseconds
    std::function<void(std::int64_t)> sleep;    // nanoseconds
    std::function<bool(SDL_Window*)> platform;  // the SDL back end for Vulkan
    std::function<bool(gpu::VulkanRenderer&, std::string&)> renderer_backend;
    std::function<void(gpu::VulkanRenderer&, bool show_game)> present;
    std::function<FontSearch()> font_search;
};

// The seams in use; empty members take the real steps.
LayerSeams& layer_seams();

class Layer {
public:
    static Layer& get();

    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // True when attached (also when it already was); false: no interface for this run.
    bool attach(gpu::VulkanRenderer& renderer);
    bool attached() const;
    gpu::VulkanRenderer* renderer() const;

    // One frame drawn over the game; the renderer draws it in its next present.
    void begin_frame();
    void end_frame();
    // The modal page loop: `page` runs once a frame and answers false on its last one. False
    // when the window was closed.
    bool run(const std::function<bool()>& page, bool show_game);

    void set_interactive(bool interactive);
    bool interactive() const;
    // See LayerInput::set_scripted.
    void set_scripted(bool scripted);

    bool take_back();
    bool take_menu_toggle();
    bool take_mods_toggle();
    bool take_tool_toggle();
    bool take_wishlist_toggle();

    void begin_binding_capture(bool pad);
    bool capturing_binding() const;
    std::optional<std::uint16_t> take_captured_binding();
    bool capture_refused_reserved() const;

    bool has_dropped_file() const;
    std::optional<std::filesystem::path> take_dropped_file();

    bool window_closed() const;
    InputDevice input_device() const;
    bool gamepad_armed() const;
    // "input.confirm": confirm sits on the south face button.
    bool confirm_south() const;
    float font_size() const;
    float scale() const;

    void set_description(std::string_view text);
    const std::string& description() const;

private:
    struct Impl;
    Layer();
    ~Layer();

    bool handle_event(const SDL_Event& event);
    void apply_theme();

    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::ui
