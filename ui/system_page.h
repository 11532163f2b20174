#pragma once
// The System tab: the interface language, the game section (resume, pausing, the data folder,
// setting the game up again, quitting) and what the program runs on.

#include <filesystem>
#include <functional>
#include <string>

#include "ui/menu_shell.h"

namespace varnel::ui {

// What the page asks of the machine; an empty member takes the real step.
struct SystemFace {
    std::function<std::filesystem::path()> data_folder;  // throws when it cannot be found
    // Opens a URL with the platform's opener: false with the reason on failure.
    std::function<bool(const std::string& url, std::string& error)> open_url;
    std::function<std::filesystem::path()> memory_stick;  // empty path: none
    std::function<std::string()> device_name;
};
SystemFace& system_face();

void system_page(MenuState& state);

}  // namespace varnel::ui
