#pragma once
// Timed input for unattended runs: steps from SKRQ_INPUT_SCRIPT (";"-separated) and from the file
// SKRQ_INPUT_LIVE names (appended lines, frame numbers relative to the moment they are read),
// played as SDL events addressed to the game window and through a virtual gamepad. Time is
// counted in interface frames. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/script_steps.h"

namespace varnel::ui::script {

// What the player needs of the renderer; the process-wide player fills it from the layer's.
struct ScriptTarget {
    std::uint32_t window_id = 0;
    std::function<void(bool)> set_scripted_input;
    std::function<void(std::uint32_t scancode, bool down)> set_scripted_key;
    std::function<void(const std::string& path)> capture_window;
    std::function<void(bool maximize)> window_action;
    // Called once steps or live input are there: the window's focus stops concerning the
    // interface.
    std::function<void()> take_input;
};

struct ScriptSources {
    std::optional<std::string> script;  // SKRQ_INPUT_SCRIPT
    std::string live_path;              // SKRQ_INPUT_LIVE; empty: no live input
    std::string shot_folder = ".";      // SKRQ_SCREENSHOT_DIR
};

class ScriptPlayer {
public:
    ScriptPlayer();
    ~ScriptPlayer();
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    // Once per player; later calls do nothing.
    void attach(ScriptTarget target, const ScriptSources& sources);
    void tick();
    // The last "pointer" position, once one was set.
    std::optional<std::pair<float, float>> pointer() const;
    std::uint64_t frame() const;
    std::size_t queued() const;
    // The virtual gamepad's instance id; -1 without one.
    int gamepad_instance() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The process-wide player on the interface layer's renderer.
void attach();
void tick();
// After the SDL back end's new frame: the scripted pointer wins over the real one.
void apply_pointer();

}  // namespace varnel::ui::script
