#pragma once
// The host paths that the guest system is given at start-up.

#include <filesystem>

namespace varnel {

struct ProfilePaths {
    std::filesystem::path disc_image_path;    // empty: the run has no disc image
    std::filesystem::path memory_stick_root;  // the folder behind ms0:
    // The executable's host file; a run without a disc image starts in its folder, as host0:/.
    std::filesystem::path executable = {};
};

}  // namespace varnel
