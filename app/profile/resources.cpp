/*
 * Builds the paths of bundled files from the running program's own path, which is asked of the
 * platform on every call.
 */
#include "app/profile/resources.h"

#include <string>

#include "platform/paths.h"

namespace varnel {

std::filesystem::path executable_path() { return platform::own_executable_path(); }

std::filesystem::path executable_directory() {
    std::filesystem::path path = executable_path();
    if (path.empty()) return {};
    return path.parent_path();
}

std::filesystem::path bundled_overlay_directory() {
    std::filesystem::path folder = executable_directory();
    // Without this check the result would be the relative path "overlays", resolved against the
    // working directory.
    if (folder.empty()) return {};
    return folder / "overlays";
}

std::filesystem::path variant_corpus_path(const ProfileVariant& variant) {
    return executable_directory() / "corpora" / (std::string(variant.id) + ".so");
}

}  // namespace varnel
