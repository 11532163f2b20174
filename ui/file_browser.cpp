/*
 * Gets a path from the user in one of two ways fixed at construction: a list drawn in the game
 * window, or the desktop's dialog run on a worker thread. For the first, open() reads a folder
 * into entries, and the drawing code calls it again for each move. For the second, platform_frame
 * starts the worker on its first call and then polls the shared SystemDialog under its mutex. That
 * object is held by a shared pointer on both sides, so an answer that comes after the browser is
 * destroyed still has a place to go.
 */
#include "ui/file_browser.h"

#include <SDL.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "gpu/vulkan/renderer.h"
#include "platform/file_dialog.h"
#include "profile/env.h"
#include "settings/data_folder.h"
#include "ui/file_browser_impl.h"
#include "ui/layer.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;

// Works byte by byte. The cast matters because tolower is undefined for negative values, which
// bytes above 127 have where char is signed.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// choose_label stays empty, so files are picked rather than a folder, and without accept_folder a
// folder can only be opened.
FileBrowser::Options disc_image_options() {
    FileBrowser::Options options;
    options.extensions = {".iso"};
    options.filter_name = ".iso";
    options.description = ".iso images";
    options.empty_text = "No folders or disc images here.";
    return options;
}

// The error-code overload makes a missing or unreadable path count as "not a folder" instead of
// throwing.
bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

SDL_Window* game_window() {
    gpu::VulkanRenderer* renderer = Layer::get().renderer();
    return renderer != nullptr ? renderer->window() : nullptr;
}

void raise_game_window() {
    if (SDL_Window* window = game_window()) SDL_RaiseWindow(window);
}

}  // namespace

std::string human_size(std::uint64_t bytes) {
    char text[48];
    if (bytes < 1000)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < 1000000)
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1e3);
    else if (bytes < 1000000000)
        std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

bool system_dialog_offered() {
    // The variable's presence alone counts, even with an empty value.
    return std::getenv("GAMESCOPE_WAYLAND_DISPLAY") == nullptr && platform::file_dialog_available();
}

// An empty value counts as missing at each step, so the result is not an empty path. The password
// entry lives in static storage, and returning a path copies the string out of it.
fs::path FileBrowser::home() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0')
        return entry->pw_dir;
    std::error_code error;
    fs::path here = fs::current_path(error);
    if (!error && !here.empty()) return here;
    return "/";
}

FileBrowser::FileBrowser(const fs::path& start) : FileBrowser(start, disc_image_options()) {}

FileBrowser::FileBrowser(const fs::path& start, Options options) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    // Options go in first, since open() reads the extensions and accept_folder from them.
    m.options = std::move(options);
    // A start that is empty, missing or not a folder is replaced by the home folder.
    const fs::path first = !start.empty() && is_folder(start) ? start : home();
    // Without a helper program there is no desktop dialog to wait for.
    m.in_window = env_set("INTERNAL_FILE_BROWSER") || !platform::file_dialog_available();
    if (m.in_window) {
        m.find_places();
        m.open(first, std::nullopt);
    } else {
        // The desktop dialog lists folders itself, so only its starting folder is kept and nothing
        // is read here.
        m.folder_path = first;
    }
}

// Does not wait for the worker. It sees the flag the next time its dialog asks whether to go on,
// and its own reference keeps the mutex alive until then.
FileBrowser::~FileBrowser() {
    std::lock_guard lock(impl_->dialog->mutex);
    impl_->dialog->abandoned = true;
}

FileBrowser::Result FileBrowser::frame(bool back) {
    return impl_->in_window ? impl_->window_frame(back) : impl_->platform_frame();
}

// Set only when a frame returns picked; empty before that.
fs::path FileBrowser::chosen() const { return impl_->chosen_path; }
fs::path FileBrowser::folder() const { return impl_->folder_path; }
bool FileBrowser::in_window() const { return impl_->in_window; }
// The next open() replaces the contents, so pointers to entries must not be kept across it.
const std::vector<FileBrowser::Entry>& FileBrowser::entries() const { return impl_->entries; }
const std::vector<FileBrowser::Place>& FileBrowser::places() const { return impl_->places; }
const std::string& FileBrowser::message() const { return impl_->message; }
std::uint64_t FileBrowser::hidden() const { return impl_->hidden; }
bool FileBrowser::showing_all() const { return impl_->show_all; }
std::string FileBrowser::note() const { return impl_->note(); }

void FileBrowser::Impl::find_places() {
    places.clear();
    const fs::path home_folder = home();
    places.push_back({host_text::get("launcher.save.picker.home"), home_folder});
    const std::pair<const char*, const char*> known[] = {
        {"Downloads", "launcher.save.picker.downloads"},
        {"Desktop", "launcher.save.picker.desktop"},
        {"Documents", "launcher.save.picker.documents"},
    };
    for (const auto& [name, id] : known)
        if (is_folder(home_folder / name))
            places.push_back({host_text::get(id), home_folder / name});
    // The file system's root and the removable and manual mounts stand in for drive letters.
    places.push_back({"/", "/"});
    std::vector<fs::path> mount_folders;
    // With USER set to "player", a stick mounted at /run/media/player/STICK becomes a place named
    // "STICK". Without USER only /mnt is searched.
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') {
        mount_folders.push_back(fs::path("/media") / user);
        mount_folders.push_back(fs::path("/run/media") / user);
    }
    mount_folders.push_back("/mnt");
    for (const fs::path& base : mount_folders) {
        std::error_code error;
        std::vector<fs::path> mounts;
        // A base that does not exist sets error, so the loop is skipped and the base adds nothing.
        for (fs::directory_iterator it(base, fs::directory_options::skip_permission_denied, error),
             end;
             !error && it != end; it.increment(error))
            if (is_folder(it->path())) mounts.push_back(it->path());
        // Directory iteration has no fixed order, so the mounts of each base are sorted to keep
        // the buttons in place.
        std::sort(mounts.begin(), mounts.end());
        for (const fs::path& mount : mounts)
            places.push_back({install::path_to_utf8(mount.filename()), mount});
    }
}

// Only the file's extension is lowered, so the configured ones must already be lower case.
// "GAME.ISO" matches ".iso"; with no extensions nothing matches.
bool FileBrowser::Impl::listed(const fs::path& file) const {
    const std::string extension = lower(install::path_to_utf8(file.extension()));
    return std::find(options.extensions.begin(), options.extensions.end(), extension) !=
           options.extensions.end();
}

// Reads target into a local listing, sorts it and then replaces the shown state in one go. A
// folder that cannot be read still becomes the shown one, with no entries and a message, so the
// user can move on from it. pick names the entry to focus.
void FileBrowser::Impl::open(const fs::path& target, const std::optional<fs::path>& pick) {
    std::error_code error;
    fs::path shown = fs::absolute(target, error);
    if (error) shown = target;
    // Purely textual: symbolic links are not resolved, so going up from a linked folder leads back
    // to where the link lies.
    shown = shown.lexically_normal();
    // Drops a trailing slash: "/mnt/disc/" becomes "/mnt/disc", while "/" stays. Otherwise the
    // parent of "/mnt/disc/" would be "/mnt/disc" itself, and comparing with a place's path would
    // fail.
    if (shown.has_relative_path() && !shown.has_filename()) shown = shown.parent_path();

    std::vector<Entry> listing;
    std::uint64_t hidden_count = 0;
    std::string problem;
    fs::directory_iterator it(shown, fs::directory_options::skip_permission_denied, error);
    if (error) {
        problem = host_text::format("launcher.save.picker.cannot_open",
                                    std::vector<std::string>{error.message()});
    } else {
        for (const fs::directory_iterator end; it != end; it.increment(error)) {
            if (error) break;
            const fs::path& path = it->path();
            const std::string name = install::path_to_utf8(path.filename());
            // Dot names are left out even when all files are shown, and they are not counted as
            // hidden.
            if (name.empty() || name.front() == '.') continue;
            Entry entry{path, name};
            // One stat, links followed, gives both the kind and the size.
            struct stat info {};
            const bool known = ::stat(path.c_str(), &info) == 0;
            if (known && S_ISDIR(info.st_mode)) {
                entry.is_folder = true;
                // Pressing a pickable folder chooses it; any other folder is opened.
                entry.pickable = options.accept_folder ? options.accept_folder(path) : false;
                entry.size = 0;
            } else {
                // Without a stat (a folder readable but not searchable) the entry's own kind
                // decides, and the size stays unknown.
                std::error_code kind_error;
                const bool regular = known ? S_ISREG(info.st_mode)
                                           : fs::is_regular_file(it->symlink_status(kind_error));
                // Drops devices, sockets and broken links; a broken link fails stat and its own
                // kind is a link, not a regular file.
                if (!regular) continue;
                entry.pickable = listed(path);
                if (!show_all && !entry.pickable) {
                    ++hidden_count;
                    continue;
                }
                entry.size = known ? static_cast<std::uint64_t>(info.st_size) : UINT64_MAX;
            }
            listing.push_back(std::move(entry));
        }
        // A failure partway ends the loop, and the entries read so far are kept.
        if (error) error.clear();
    }
    // Sorts lowered names with their indices, so each name is lowered once and entries are moved
    // only after sorting. "b.iso", "A.iso" and the folder "Zoo" come out as Zoo, A.iso, b.iso.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(listing.size());
    for (std::size_t i = 0; i < listing.size(); ++i) keys.emplace_back(lower(listing[i].name), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const bool fa = listing[a.second].is_folder, fb = listing[b.second].is_folder;
        if (fa != fb) return fa;
        return a.first < b.first;
    });
    entries.clear();
    entries.reserve(listing.size());
    for (const auto& key : keys) entries.push_back(std::move(listing[key.second]));

    // target may be a reference to folder_path itself, so it must not be read from here on.
    folder_path = shown;
    hidden = hidden_count;
    message = problem;
    select.reset();
    focus_pending = true;
    // Either select or focus_pending is set, not both. Going up from /mnt/games shows /mnt with
    // the focus on "games"; without a pick the first row gets it.
    if (pick) {
        select = *pick;
        focus_pending = false;
    }
}

// A message silences the note. In an empty folder with 3 hidden files the empty text comes first,
// then a space and the hidden count.
std::string FileBrowser::Impl::note() const {
    if (!message.empty()) return {};
    const bool hiding = hidden > 0 && !show_all;
    if (!entries.empty() && !hiding) return {};
    std::string text = entries.empty() ? options.empty_text : std::string();
    if (hiding) {
        if (!text.empty()) text += ' ';
        text += host_text::format(
            hidden == 1 ? "launcher.save.picker.hidden_one" : "launcher.save.picker.hidden_many",
            std::vector<std::string>{std::to_string(hidden), options.description});
    }
    return text;
}

void FileBrowser::Impl::show_system_dialog() {
    dialog_shown = true;
    platform::FileDialogRequest request;
    {
        std::lock_guard lock(dialog->mutex);
        dialog->filter_name = options.filter_name;
        std::string pattern;
        for (const std::string& extension : options.extensions) {
            if (!pattern.empty()) pattern += ';';
            // Extensions lose their dot and are joined with semicolons: ".iso" and ".bin" give
            // "iso;bin". None at all gives "*".
            pattern += extension.starts_with('.') ? extension.substr(1) : extension;
        }
        dialog->filter_pattern = pattern.empty() ? "*" : pattern;
        request.filters = {{dialog->filter_name, dialog->filter_pattern},
                           {host_text::cstr("launcher.save.picker.filter_all"), "*"}};
    }
    // A label for choosing the folder is what marks folder mode.
    request.folder = !options.choose_label.empty();
    request.start_folder = install::path_to_utf8(folder_path);
    raise_game_window();
    // The worker owns its reference: the browser may be gone before the dialog answers.
    std::thread([request = std::move(request), shared = dialog] {
        // Runs without the mutex, which is taken only for each check of the flag. Holding it
        // throughout would block the interface's frames and the destructor.
        const platform::FileDialogAnswer answer = platform::run_file_dialog(request, [&shared] {
            std::lock_guard lock(shared->mutex);
            return !shared->abandoned;
        });
        // Error, result and done are written under one lock, so a frame that sees done also sees
        // the answer.
        std::lock_guard lock(shared->mutex);
        if (!answer.error.empty()) shared->error = answer.error;
        if (answer.path) shared->result = install::path_from_utf8(*answer.path);
        shared->done = true;
    }).detach();
}

// Returns pending until the worker is done. The lock ends before the message box, which blocks
// until the user closes it.
FileBrowser::Result FileBrowser::Impl::platform_frame() {
    if (!dialog_shown) show_system_dialog();
    std::optional<fs::path> result;
    std::string error;
    {
        std::lock_guard lock(dialog->mutex);
        if (!dialog->done) return Result::pending;
        result = dialog->result;
        // The box comes once; later frames repeat only the answer.
        error = std::exchange(dialog->error, std::string());
    }
    raise_game_window();
    if (!error.empty() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR,
                                                   host_text::cstr("launcher.box.file_selection"),
                                                   error.c_str(), game_window()) != 0)
        std::fprintf(stderr, "cannot show a message box (%s)\nFile selection: %s\n", SDL_GetError(),
                     error.c_str());
    // Cancelling and failing both leave no path and end as closed.
    if (!result) return Result::closed;
    chosen_path = *result;
    return Result::picked;
}

}  // namespace varnel::ui
