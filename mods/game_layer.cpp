#include "mods/game_layer.h"

#include <mutex>
#include <system_error>

#include "app/profile/game_profile.h"
#include "input/bindings.h"
#include "mods/mod_overlay.h"
#include "mods/mod_store.h"
#include "mods/self_update.h"
#include "mods/whats_new.h"

namespace varnel::tq {

namespace {

constexpr std::string_view save_folder_name = "QDKX58273";
constexpr std::string_view save_file_name = "KLDRSAV.BIN";
constexpr std::uint16_t key_f7 = 64;
constexpr std::uint16_t key_f8 = 65;

// The features of the game layer that register an overlay provider; each guards its own
// one-time registration. This build has none of them yet.
constexpr void (*feature_registrations[])() = {nullptr};

void register_features() {
    for (auto step : feature_registrations)
        if (step) step();
}

void fill_slots(GameProfile& profile) {
    profile.game_overlays_visible = overlay_visible;
    profile.draw_game_overlays = overlay_draw;
    profile.interactive_overlays_visible = top_overlay_visible;
    profile.draw_interactive_overlays = top_overlay_draw;
    profile.save_mods_differ = save_mods_differ;
    profile.save_file_seen = save_file_seen;
    profile.draw_update_button = draw_update_button;
    profile.draw_update_banner = draw_update_banner;
    profile.show_whats_new_page = show_whats_new_page;
    profile.whats_new_due = whats_new_due;
    // The tool windows take their keys from the game only while their providers are on.
    input::claim_key(key_f7, [] { return mod_overlay::is_active("equipment-wishlist"); });
    input::claim_key(key_f8, [] { return mod_overlay::is_active("weapon-upgrade-tree"); });
}

}  // namespace

void install_game_layer() {
    static std::once_flag once;
    std::call_once(once, [] { set_game_layer({register_features, fill_slots}); });
}

bool overlay_visible() {
    // The providers of the enabled mods come on with the first frame over the game.
    static std::once_flag restored;
    std::call_once(restored, [] { mods::restore_overlays(); });
    return mod_overlay::visible(false);
}

void overlay_draw() { mod_overlay::draw(false); }

bool top_overlay_visible() {
    (void)overlay_visible();
    return mod_overlay::visible(true);
}

void top_overlay_draw() { mod_overlay::draw(true); }

std::vector<mods_used::Mod> mods_in_use() {
    std::vector<mods_used::Mod> list;
    for (const auto& mod : mods::enabled())
        list.push_back({mod.id, mod.version, mod.name, mod.affects_save});
    return list;
}

bool save_mods_differ(const std::filesystem::path& memory_stick_root,
                      std::vector<std::string>& added, std::vector<std::string>& removed) {
    std::error_code ec;
    const auto save = memory_stick_root / "PSP" / "SAVEDATA" / std::string(save_folder_name) /
                      std::string(save_file_name);
    if (!std::filesystem::is_regular_file(save, ec)) return false;
    const auto difference =
        mods_used::compare(mods_used::read(mods_used::file_for(memory_stick_root)), mods_in_use());
    added = difference.added;
    removed = difference.removed;
    return difference.any();
}

void save_file_seen(const quorvex::GuestMemory&, const std::filesystem::path& memory_stick_root,
                    std::string_view save_folder, std::string_view file_name,
                    std::span<const std::uint8_t>) {
    if (save_folder != save_folder_name || file_name != save_file_name) return;
    (void)mods_used::write(mods_used::file_for(memory_stick_root), mods_in_use());
}

}  // namespace varnel::tq
