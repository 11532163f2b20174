#pragma once
// The desktop's open-file dialog, run as a helper program ("zenity", else "kdialog") found on
// PATH. The helper gets its arguments as an argument vector; no shell is involved.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnel::platform {

struct FileFilter {
    std::string name;     // "Disc images (*.iso)"
    std::string pattern;  // "iso", or "*" for every file
};

struct FileDialogAnswer {
    std::optional<std::string> path;  // the chosen file
    std::string error;                // not empty: the dialog could not be shown
};

// An executable file of that name in one of PATH's folders; empty when there is none.
std::filesystem::path find_on_path(const std::string& name);

struct FileDialogRequest {
    std::string title;
    std::vector<FileFilter> filters;  // ignored when choosing a folder
    bool folder = false;              // choose a folder instead of a file
    std::string start_folder;         // empty: the helper's own choice
};

// Whether a helper program is on PATH.
bool file_dialog_available();

// Shows the dialog and waits for it, as below.
FileDialogAnswer run_file_dialog(const FileDialogRequest& request,
                                 const std::function<bool()>& keep_waiting);

// Shows the dialog and waits for it; `keep_waiting` is asked every 50 ms and, when it answers
// false, the dialog is closed as if cancelled. Neither a path nor an error: the user cancelled.
FileDialogAnswer open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                  const std::function<bool()>& keep_waiting);

}  // namespace varnel::platform
