#pragma once
// Changing the mods: switching them on and off under the one-texture-pack and one-text-mod-per-
// language rules, the load order, removing, installing a previewed ZIP, and the lists that the
// rest of the program reads at run time.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "mods/installed_mods.h"
#include "mods/mod_preview.h"

namespace varnel::tq::mods {

struct TextMod {
    std::string id;
    std::string language;
    std::filesystem::path folder;
    std::filesystem::path text_folder;
    std::filesystem::path font_folder;
    std::filesystem::path host_text;
};

// Shared between an install task and the page that shows it.
struct InstallProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    // A texture mod was installed: the main thread, which owns the settings, asks finish_install
    // whether it holds the pack in use and switches it on again at the new copy.
    std::atomic<bool> reenable_due{false};
};

std::vector<InstalledMod> enabled();
std::vector<TextMod> enabled_text_mods();
// True when a texture or font pack reload is needed.
bool set_enabled(const InstalledMod& mod, bool on, std::string& message,
                 std::string* notices = nullptr);
bool move(const InstalledMod& mod, int direction, std::string& message);
bool remove(const InstalledMod& mod, std::string& message);
void restore_overlays();
// Runs on a worker thread; reads and writes no settings. A reinstall is all or nothing: the mod's
// folder holds the old copy or the new one, whole and on the disk, at every moment, and the
// leftovers of an install that stopped part way are put in order by the next scan of the mods.
bool install(const ModPreview& preview, InstallProgress& progress, std::string& message);
// On the main thread after a successful install whose progress says reenable_due; true when the
// installed mod held the pack in use and was switched on again.
bool finish_install(const ModPreview& preview);

// Removes what installs that stopped part way left in the mods folder and moves an old copy back
// where its mod's folder is missing; every scan of the installed mods calls it first. Does
// nothing while an install of this process runs.
void recover_interrupted_installs(const std::filesystem::path& root);

// Test seams: the two-rename swap of file systems that cannot exchange two folders, and a call
// after each step of an install or a recovery with the step's name.
struct InstallSeams {
    bool without_exchange = false;
    std::function<void(std::string_view step)> after_step;
};
void set_install_seams(InstallSeams seams);

// The archive extraction's sink: the length when the stream is still good, else 0.
std::size_t write_zip_chunk(std::ostream& out, std::uint64_t offset, const void* data,
                            std::size_t length);
// Whether the folder lies in (or is) the target, compared by whole path components.
bool path_inside(const std::filesystem::path& folder, const std::filesystem::path& target);

}  // namespace varnel::tq::mods
