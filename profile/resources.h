#pragma once
// Where the program finds what comes with it: relative to its own location.

#include <filesystem>
#include <vector>

#include "profile/game_profile.h"

namespace varnel {

// The running program's full path; empty when the platform does not give it.
std::filesystem::path executable_path();
// Its folder; empty when the program path is empty.
std::filesystem::path executable_directory();
// The corpus library of an edition: "corpora" beside the program, the edition's id + ".so"
// (the platform's library suffix).
std::filesystem::path variant_corpus_path(const ProfileVariant& variant);
// The overlay modules that come with the program: "overlays" beside it; empty when the
// program's own folder cannot be told.
std::filesystem::path bundled_overlay_directory();

// Replaces the folder in which the program's resources are looked up instead of its own folder.
void set_bundled_resource_directory(const std::filesystem::path& folder);
// "fonts" in the resource folder, else beside the program; empty when neither is known.
std::filesystem::path bundled_font_directory();
// The ".otf", ".ttf" and ".ttc" files of that folder (not recursive), sorted; a missing folder
// gives none.
std::vector<std::filesystem::path> bundled_fonts();

}  // namespace varnel
