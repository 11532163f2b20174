/*
 * Switches installed mods on and off, reorders them and deletes them, with the saved list of
 * enabled ids as the shared state. Each change reads that list, edits a copy and writes it back.
 * Switching a texture mod also changes the texture pack settings, and types with a native provider
 * are passed on to mod_overlay. The readers start from the installed mods instead and give those
 * that are on and without a problem, in load order, with text mods cut to one per language.
 */
#include <algorithm>
#include <set>
#include <system_error>

#include "mods/mod_overlay.h"
#include "mods/mod_store.h"
#include "settings/data_folder.h"
#include "settings/settings.h"

namespace varnel::tq::mods {

namespace fs = std::filesystem;

namespace {

void erase_id(std::vector<std::string>& list, const std::string& id) {
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

bool listed(const std::vector<std::string>& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// One past the last entry that is no installed mod or loads no later than this one.
std::size_t insertion_index(const std::vector<std::string>& list,
                            const std::vector<InstalledMod>& mods, std::int32_t load_order) {
    // The list is not assumed to be sorted, so the last match decides. With load orders 10, 30 in
    // the list, a mod with 20 gets index 1; with 30, 10 it gets index 2, the end. An equal load
    // order goes after, and an empty list gives 0.
    std::size_t index = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto it = std::find_if(mods.begin(), mods.end(),
                               [&](const InstalledMod& m) { return m.id == list[i]; });
        if (it == mods.end() || it->load_order <= load_order) index = i + 1;
    }
    return index;
}

}  // namespace

std::vector<InstalledMod> enabled() {
    std::vector<InstalledMod> on;
    for (auto& mod : installed())
        if (mod.enabled && mod.problem.empty()) on.push_back(std::move(mod));
    // The mods arrive in the order installed() lists them, so they are sorted here by position;
    // equal positions keep that order.
    std::stable_sort(on.begin(), on.end(), [](const InstalledMod& a, const InstalledMod& b) {
        return a.position < b.position;
    });
    return on;
}

std::vector<TextMod> enabled_text_mods() {
    std::vector<TextMod> list;
    std::set<std::string> languages;
    for (const auto& mod : enabled()) {
        // The type is tested first, so that only text mods claim a language. The first one in load
        // order wins and a later one for the same language is left out, whatever the case: after
        // "French", "french" fails to insert and is skipped.
        if (mod.type != "text" || !languages.insert(ascii_lower(mod.language)).second) continue;
        TextMod text;
        text.id = mod.id;
        text.language = mod.language;
        text.folder = mod.folder;
        text.text_folder = mod.folder / "text";
        text.font_folder = mod.folder / "font";
        text.host_text = text.text_folder / "host.txt";
        list.push_back(std::move(text));
    }
    return list;
}

// False means either that no reload is needed or that the change failed, so a caller tells them
// apart by the message, which is written only on failure. The checks for switching on all return
// before the settings or the list are saved.
bool set_enabled(const InstalledMod& mod, bool on, std::string& message, std::string* notices) {
    std::vector<std::string> list = read_enabled_list();
    std::vector<std::string> switched_off;
    bool reload = false;
    settings::Settings& settings = settings::current();
    std::error_code ec;
    if (on) {
        std::string problem = validate(mod);
        if (!problem.empty()) {
            message = problem;
            return false;
        }
        std::vector<InstalledMod> mods;
        if (mod.type == "texture") {
            const gpu::TexturePackCheck pack = resolve_texture_pack(mod.folder);
            if (!pack.ok()) {
                message = pack.found() ? pack.problem : "No texture pack found in it.";
                return false;
            }
            mods = installed();
            for (const auto& other : mods) {
                if (other.type == "texture" && other.id != mod.id && listed(list, other.id)) {
                    erase_id(list, other.id);
                    switched_off.push_back(other.name);
                }
            }
            settings.texture_pack_folder = install::path_to_utf8(pack.pack);
            settings.texture_pack = true;
            reload = true;
        } else if (mod.type == "text") {
            problem = check_text_folder(mod.folder);
            if (!problem.empty()) {
                message = problem;
                return false;
            }
            mods = installed();
            for (const auto& other : mods) {
                if (other.type == "text" && other.id != mod.id && listed(list, other.id) &&
                    equals_ignoring_case(other.language, mod.language)) {
                    erase_id(list, other.id);
                    switched_off.push_back(other.name);
                }
            }
            reload = fs::is_directory(mod.folder / "font", ec);
        } else if (!uses_native_provider(mod.type)) {
            message = "This mod type isn't supported in this build.";
            return false;
        } else {
            mods = installed();
        }
        // A mod already in the list keeps its place, so switching it on twice neither adds it
        // twice nor undoes a move.
        if (!listed(list, mod.id)) {
            const std::size_t at = insertion_index(list, mods, mod.load_order);
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), mod.id);
        }
    } else {
        erase_id(list, mod.id);
        if (mod.type == "texture") {
            // The pack setting is cleared only while it points at this mod's own content folder; a
            // pack chosen from elsewhere stays in use.
            if (!mod.content_folder.empty() &&
                settings.texture_pack_folder == install::path_to_utf8(mod.content_folder)) {
                settings.texture_pack_folder.clear();
                settings.texture_pack = false;
            }
            reload = true;
        } else {
            reload = fs::is_directory(mod.folder / "font", ec);
        }
    }
    settings::save();
    if (!write_enabled_list(list)) {
        message = "Could not save the mod list.";
        return false;
    }
    // Overlays follow only after the list is written, so a failed write leaves them as they were.
    if (uses_native_provider(mod.type)) {
        if (on)
            mod_overlay::activate(mod.id, mod.folder);
        else
            mod_overlay::deactivate(mod.id);
    }
    if (notices) {
        notices->clear();
        const std::string kind = mod.type == "text" ? mod.language + " text mod" : "texture mod";
        for (const auto& name : switched_off) {
            if (!notices->empty()) *notices += ' ';
            *notices += name + " was switched off: only one " + kind + " can be on at a time.";
        }
        if (on && mod.affects_save) {
            if (!notices->empty()) *notices += ' ';
            *notices += mod.name +
                        " changes your save. It will be backed up before the game "
                        "starts with it.";
        }
    }
    return reload;
}

bool move(const InstalledMod& mod, int direction, std::string& message) {
    std::vector<std::string> list = read_enabled_list();
    auto it = std::find(list.begin(), list.end(), mod.id);
    if (it == list.end()) {
        message = "Only mods that are on have a load order.";
        return false;
    }
    const std::ptrdiff_t index = it - list.begin();
    // A negative direction moves one place earlier, any other value one later. At either end, such
    // as index 0 with -1, the result is false without a message.
    const std::ptrdiff_t to = direction < 0 ? index - 1 : index + 1;
    if (to < 0 || to >= static_cast<std::ptrdiff_t>(list.size())) return false;
    std::swap(list[static_cast<std::size_t>(index)], list[static_cast<std::size_t>(to)]);
    if (!write_enabled_list(list)) {
        message = "Could not save the mod list.";
        return false;
    }
    return true;
}

bool remove(const InstalledMod& mod, std::string& message) {
    if (mod.enabled) {
        // An empty message after the call means the mod is off and its files can go; the return
        // value speaks only of reloads, so it is not used here.
        std::string off_message;
        set_enabled(mod, false, off_message);
        if (!off_message.empty()) {
            message = off_message;
            return false;
        }
    }
    std::error_code ec;
    fs::remove_all(mod.folder, ec);
    if (ec) {
        message = "Could not delete " + install::path_to_utf8(mod.folder) + ": " + ec.message();
        return false;
    }
    // Done for a mod that came in as off too; erasing an id that is not listed changes nothing.
    std::vector<std::string> list = read_enabled_list();
    erase_id(list, mod.id);
    write_enabled_list(list);
    return true;
}

void restore_overlays() {
    for (const auto& mod : installed()) {
        if (!uses_native_provider(mod.type)) continue;
        if (mod.enabled && mod.problem.empty())
            mod_overlay::activate(mod.id, mod.folder);
        else
            mod_overlay::deactivate(mod.id);
    }
}

}  // namespace varnel::tq::mods
