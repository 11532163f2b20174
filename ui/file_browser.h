#pragma once
// Asking the user for a file or a folder: the desktop's own dialog (run by a helper program and
// waited for frame after frame), or a browser drawn in the game window with quick places, the
// shown folder, its parent and its entries, folders first. A page creates it, calls `frame` once
// per interface frame inside its panel and destroys it once the answer is not `pending`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnel::ui {

class FileBrowser {
public:
    struct Options {
        std::vector<std::string> extensions;  // lower case with the dot; empty lists no files
        std::string filter_name;              // "Showing {0} only", the dialog's filter name
        std::string description;              // the {1} of the hidden-files note
        std::string empty_text;               // shown when a folder lists nothing
        std::string choose_label;             // not empty: folder mode, with a row choosing it
        std::function<bool(const std::filesystem::path&)> accept_folder;  // pickable folders
    };

    struct Entry {
        std::filesystem::path path;
        std::string name;  // UTF-8
        bool is_folder = false;
        bool pickable = false;
        std::uint64_t size = UINT64_MAX;  // bytes; UINT64_MAX when unknown, 0 for folders
    };

    struct Place {
        std::string name;
        std::filesystem::path path;
    };

    // Shared between the browser and the dialog's worker, which may outlive it.
    struct SystemDialog {
        std::mutex mutex;
        std::optional<std::filesystem::path> result;
        std::string error;
        bool done = false;
        std::string filter_name;
        std::string filter_pattern;
        bool abandoned = false;  // the browser is gone: the dialog closes
    };

    enum class Result { pending = 0, picked = 1, closed = 2 };

    // The disc-image browser.
    explicit FileBrowser(const std::filesystem::path& start);
    FileBrowser(const std::filesystem::path& start, Options options);
    ~FileBrowser();
    FileBrowser(const FileBrowser&) = delete;
    FileBrowser& operator=(const FileBrowser&) = delete;

    // One frame; `back`: the user asked to go back this frame.
    Result frame(bool back);
    std::filesystem::path chosen() const;
    std::filesystem::path folder() const;

    // What the in-window face shows.
    bool in_window() const;
    const std::vector<Entry>& entries() const;
    const std::vector<Place>& places() const;
    const std::string& message() const;
    std::uint64_t hidden() const;
    bool showing_all() const;
    // The note under the list: the empty text and the hidden-files count, or nothing.
    std::string note() const;

    // HOME, else the password database's home, else the working folder, else "/".
    static std::filesystem::path home();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Decimal units with printf rounding: "999 bytes", "1 KB", "2 MB", "4.7 GB".
std::string human_size(std::uint64_t bytes);

}  // namespace varnel::ui
