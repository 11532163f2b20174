#pragma once
// Where the program finds what comes with it: relative to its own location.

#include <filesystem>

#include "app/profile/game_profile.h"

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

}  // namespace varnel
