// The screenshot folder, chosen on the first request and kept for the run, and screenshot names.
#include "gpu/vulkan/screenshots.h"

#include <iostream>
#include <mutex>
#include <optional>
#include <set>

#include "gpu/vulkan/renderer.h"
#include "settings/data_folder.h"

namespace varnel::gpu {
namespace {

struct Folder {
    std::mutex mutex;
    ScreenshotPlaces places;
    std::optional<std::filesystem::path> chosen;
    std::set<std::string> writing;  // captures queued but not yet written
};

Folder& folder() {
    static Folder f;
    return f;
}

// The data folder's "Screenshots", chosen on the first call (empty when it cannot be written):
// the program's own folder may be read-only. Later calls keep it without checking it again.
std::filesystem::path usable_folder(Folder& f) {
    if (!f.chosen) {
        const std::filesystem::path data =
            (f.places.data_folder ? f.places.data_folder() : install::user_data_directory()) /
            "Screenshots";
        f.chosen = data;
        if (!folder_writable(data.string())) {
            std::cout << "[screenshot] cannot write " << data.string() << std::endl;
            return {};
        }
    }
    return *f.chosen;
}

bool taken(const Folder& f, const std::filesystem::path& path) {
    // A capture still being encoded has no file yet, but its name is spoken for.
    if (f.writing.count(path.string())) return true;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    // A path whose status cannot be read counts as free.
    return !ec && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

void set_screenshot_places(ScreenshotPlaces places) {
    Folder& f = folder();
    std::lock_guard lock(f.mutex);
    f.places = std::move(places);
    f.chosen.reset();
}

std::string next_screenshot_path() {
    Folder& f = folder();
    std::lock_guard lock(f.mutex);
    const std::filesystem::path dir = usable_folder(f);
    if (dir.empty()) return {};
    const std::time_t now = f.places.now ? f.places.now() : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    const std::string name = std::string("Emberlight_") + stamp;
    std::filesystem::path candidate = dir / (name + ".png");
    for (unsigned n = 2; taken(f, candidate); ++n)
        candidate = dir / (name + "_" + std::to_string(n) + ".png");
    return candidate.string();
}

void note_capture_writing(const std::string& path, bool writing) {
    Folder& f = folder();
    std::lock_guard lock(f.mutex);
    if (writing)
        f.writing.insert(path);
    else
        f.writing.erase(path);
}

std::filesystem::path screenshot_folder() {
    const std::string path = next_screenshot_path();
    if (path.empty()) return {};
    return std::filesystem::path(path).parent_path();
}

}  // namespace varnel::gpu
