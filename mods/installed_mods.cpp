/*
 * Builds the list of installed mods from the folders on disk and the enabled list. `installed_in`
 * does the work: it lets interrupted installs recover, reads the list, then turns each visible
 * folder into an entry whose content is checked according to its type. Notices come in a second
 * pass, because a conflict can only be judged once all the entries are known, and sorting comes
 * last. The two content checks take any folder, so an install can run them on its staging copy
 * too.
 */
#include "mods/installed_mods.h"

#include <algorithm>
#include <system_error>

#include "mods/mod_store.h"
#include "profile/game_profile.h"
#include "settings/data_folder.h"

namespace varnel::tq::mods {

namespace fs = std::filesystem;

namespace {

// The shallowest "textures.ini" (any case) at most four folder levels down; among equally
// shallow ones the first met.
fs::path find_textures_ini(const fs::path& folder) {
    std::error_code ec;
    fs::path best;
    // One more than the deepest depth accepted. Direct children have depth 0, so
    // a/b/c/d/textures.ini has depth 4 and still counts, while folders at depth 4 are not entered.
    int best_depth = 5;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        int depth = it.depth();
        if (it->is_directory(ec) && depth >= 4) it.disable_recursion_pending();
        if (depth >= best_depth) continue;
        std::error_code file_ec;
        if (!it->is_regular_file(file_ec)) continue;
        if (ascii_lower(install::path_to_utf8(it->path().filename())) == "textures.ini") {
            best = it->path();
            best_depth = depth;
        }
    }
    return best;
}

bool lists(const std::vector<std::string>& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

fs::path mods_root() { return install::user_data_directory() / "mods"; }

// The folder itself is tried first, and a pack found there is returned even if it has a problem.
// When the search finds no ini either, the caller gets that first result.
gpu::TexturePackCheck resolve_texture_pack(const fs::path& folder) {
    const std::string game_id = profile_game_id();
    gpu::TexturePackCheck first = gpu::check_texture_pack(folder, game_id);
    if (first.found()) return first;
    fs::path ini = find_textures_ini(folder);
    if (ini.empty()) return first;
    return gpu::check_texture_pack(ini.parent_path(), game_id);
}

std::string check_text_folder(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder / "text", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code file_ec;
        if (it->is_regular_file(file_ec)) return {};
    }
    if (fs::is_directory(folder / "font", ec))
        return "This text mod only has a font\\ folder. Text mods need a text\\ folder with at "
               "least one file (a text\\host.txt on its own is enough).";
    return "This text mod has no files in a text\\ folder.";
}

std::vector<InstalledMod> installed() {
    fs::path root;
    try {
        root = mods_root();
    } catch (...) {
        return {};
    }
    return installed_in(root);
}

std::vector<InstalledMod> installed_in(const fs::path& root) {
    // A kill during a reinstall must not hide the mod until the same ZIP comes again.
    recover_interrupted_installs(root);
    const std::vector<std::string> on = read_enabled_list_from(root / "enabled.txt");
    std::vector<InstalledMod> mods;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_directory(entry_ec)) continue;
        std::string name = install::path_to_utf8(it->path().filename());
        // This also hides the `.incoming-` and `.replaced-` folders of an install still running,
        // during which recovery returns without touching them.
        if (name.empty() || name[0] == '.') continue;
        InstalledMod mod;
        static_cast<ModInfo&>(mod) = read_manifest(it->path());
        // The folder name is the id, whatever the manifest says.
        mod.id = name;
        mod.folder = it->path();
        auto at = std::find(on.begin(), on.end(), mod.id);
        if (at != on.end()) {
            mod.enabled = true;
            // The index in the whole list, across types: with "b" then "a" enabled, "a" gets 1.
            // Mods that are off keep -1.
            mod.position = static_cast<std::int32_t>(at - on.begin());
        }
        if (!mod.type.empty()) {
            mod.problem = validate(mod);
            // Content is checked only when `validate` found nothing, so its message is never
            // overwritten.
            if (mod.problem.empty() && mod.type == "texture") {
                gpu::TexturePackCheck pack = resolve_texture_pack(mod.folder);
                if (pack.ok())
                    mod.content_folder = pack.pack;
                else
                    mod.problem = pack.found() ? pack.problem : "No texture pack found in it.";
            } else if (mod.problem.empty() && mod.type == "text") {
                mod.problem = check_text_folder(mod.folder);
                if (mod.problem.empty()) mod.content_folder = mod.folder / "text";
            }
        } else {
            mod.problem = "The launcher can't tell what kind of mod this is.";
        }
        mods.push_back(std::move(mod));
    }

    for (auto& a : mods) {
        if (!a.enabled) continue;
        for (const auto& b : mods) {
            if (&a == &b || !b.enabled) continue;
            // Either side may declare the conflict and both get the notice. Only the id is lowered
            // here, so the lists must hold lower-case ids.
            if (lists(a.conflicts, ascii_lower(b.id)) || lists(b.conflicts, ascii_lower(a.id)))
                a.notices.push_back("Conflicts with " + b.name + ", which is also on.");
        }
        if (a.affects_save)
            a.notices.push_back(
                "Changes your save. Your save is backed up before the game "
                "starts with it.");
    }

    std::stable_sort(mods.begin(), mods.end(), [](const InstalledMod& a, const InstalledMod& b) {
        int ra = type_rank(a.type), rb = type_rank(b.type);
        if (ra != rb) return ra < rb;
        // Keeps types that share a rank in separate groups, so positions are compared only within
        // one type.
        if (a.type != b.type) return a.type < b.type;
        if (a.enabled != b.enabled) return a.enabled;
        if (a.enabled) return a.position < b.position;
        return ascii_lower(a.name) < ascii_lower(b.name);
    });
    return mods;
}

}  // namespace varnel::tq::mods
