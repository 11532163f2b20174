#pragma once
// The browser's state, shared by its listing and its drawing.

#include <memory>

#include "ui/file_browser.h"

namespace varnel::ui {

struct FileBrowser::Impl {
    Options options;
    std::filesystem::path folder_path;
    std::filesystem::path chosen_path;
    std::vector<Entry> entries;
    std::vector<Place> places;
    std::string message;
    bool show_all = false;
    std::uint64_t hidden = 0;
    std::optional<std::filesystem::path> select;
    bool focus_pending = false;
    std::shared_ptr<SystemDialog> dialog = std::make_shared<SystemDialog>();
    bool dialog_shown = false;
    bool in_window = false;

    void open(const std::filesystem::path& target,
              const std::optional<std::filesystem::path>& pick);
    void find_places();
    bool listed(const std::filesystem::path& file) const;
    void show_system_dialog();
    Result platform_frame();
    Result window_frame(bool back);
    std::string note() const;
};

// The desktop's dialog can be offered: a helper is installed and no compositor forbids it.
bool system_dialog_offered();

}  // namespace varnel::ui
