/*
 * Builds the paths of what comes with the program from the folder of its executable, which the
 * platform layer supplies. The overlay and font lookups pass an empty path on as "unknown" instead
 * of joining a name to it. The font lookup first tries a folder kept in one mutex-guarded object;
 * nothing is cached, so setting that folder affects the next lookup.
 */
#include "profile/resources.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/paths.h"

namespace varnel {
namespace {

struct ResourceFolder {
    std::mutex mutex;
    std::filesystem::path folder;
};

// The program's own resource folder, set once at start: process-wide like the executable.
ResourceFolder& resource_folder() {
    // Never deleted, so the mutex stays usable even while other static objects are destroyed at
    // exit.
    static auto* folder = new ResourceFolder;
    return *folder;
}

}  // namespace

std::filesystem::path executable_path() { return platform::own_executable_path(); }

std::filesystem::path executable_directory() {
    std::filesystem::path path = executable_path();
    if (path.empty()) return {};
    return path.parent_path();
}

std::filesystem::path bundled_overlay_directory() {
    std::filesystem::path folder = executable_directory();
    if (folder.empty()) return {};
    return folder / "overlays";
}

std::filesystem::path variant_corpus_path(const ProfileVariant& variant) {
    return executable_directory() / "corpora" / (std::string(variant.id) + ".so");
}

void set_bundled_resource_directory(const std::filesystem::path& folder) {
    ResourceFolder& resources = resource_folder();
    std::lock_guard lock(resources.mutex);
    resources.folder = folder;
}

std::filesystem::path bundled_font_directory() {
    {
        ResourceFolder& resources = resource_folder();
        std::lock_guard lock(resources.mutex);
        // The joined path is built under the lock, so a concurrent set cannot change the folder
        // midway.
        if (!resources.folder.empty()) return resources.folder / "fonts";
    }
    std::filesystem::path folder = executable_directory();
    if (folder.empty()) return {};
    return folder / "fonts";
}

std::vector<std::filesystem::path> bundled_fonts() {
    std::vector<std::filesystem::path> fonts;
    const std::filesystem::path folder = bundled_font_directory();
    if (folder.empty()) return fonts;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    if (error) return fonts;
    for (const std::filesystem::directory_iterator end; entry != end;) {
        // The match is case-sensitive: "a.ttf" is taken, "a.TTF" is not.
        const std::filesystem::path extension = entry->path().filename().extension();
        if (extension == ".otf" || extension == ".ttf" || extension == ".ttc")
            fonts.push_back(entry->path());
        entry.increment(error);
        // A listing that breaks off midway throws, so a partial list is never returned as
        // complete.
        if (error)
            throw std::filesystem::filesystem_error("directory_iterator::operator++", folder,
                                                    error);
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(fonts.begin(), fonts.end());
    return fonts;
}

}  // namespace varnel
