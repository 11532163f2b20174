/*
 * Connects the mod system with the game layer below it by handing that layer functions to call.
 * install_game_layer sets the links once and passes on register_features, which registers the
 * overlay providers, and fill_slots, which fills a game profile. The overlay functions serve two
 * groups, plain and interactive, told apart by a flag to mod_overlay. The save functions compare
 * the mods in use with the record written when the game's save file was last seen.
 */
#include "mods/game_layer.h"

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "game/controller_prompts.h"
#include "game/direct_load.h"
#include "game/draw_hook.h"
#include "game/equipment.h"
#include "game/frame_hub.h"
#include "game/hooks/buff_icons.h"
#include "game/hooks/camera_provider.h"
#include "game/hooks/cheats.h"
#include "game/hooks/damage_numbers.h"
#include "game/hooks/gathering_map.h"
#include "game/hooks/gathering_nodes.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/key_quests.h"
#include "game/hooks/profile_hooks.h"
#include "game/hooks/return_timer.h"
#include "game/hooks/shared_progression.h"
#include "game/hooks/text_hooks.h"
#include "game/hooks/text_mods.h"
#include "game/memory_probes.h"
#include "game/monster_hp_panel.h"
#include "game/sample_keys.h"
#include "game/save_hook.h"
#include "game/save_panel.h"
#include "game/weapon_tree_window.h"
#include "game/wishlist_overlay.h"
#include "gpu/ge/media_state.h"
#include "input/bindings.h"
#include "mods/bug_report_page.h"
#include "mods/mod_manager.h"
#include "mods/mod_overlay.h"
#include "mods/mod_store.h"
#include "mods/mods_page.h"
#include "mods/self_update.h"
#include "mods/whats_new.h"
#include "profile/game_profile.h"

namespace varnel::tq {

namespace {

// save_mods_differ builds its path from these two names and save_file_seen filters on them, so
// both must keep naming the same file.
constexpr std::string_view save_folder_name = "QDKX58273";
constexpr std::string_view save_file_name = "KLDRSAV.BIN";
constexpr std::uint16_t key_f7 = 64;
constexpr std::uint16_t key_f8 = 65;

// The game layer's features that register an overlay provider, called in this order (each
// guards its own one-time registration): damage_numbers, gathering_nodes, gathering_map,
// monster_hp, modern_camera, shared_progression, solo_guildhall_scaling, key_quests,
// return_timer, buff_icons, wishlist, weapon_tree, controller_prompts. Each goes in here at its
// place once it is built.
constexpr void (*feature_registrations[])() = {
    [] {
        // Right after the registration the previews switch the overlay on, without a mod.
        static const bool registered = [] {
            const bool done = damage_numbers::register_renderer();
            if (done && damage_numbers::preview_requested())
                mod_overlay::activate("damage-numbers", {});
            return done;
        }();
        (void)registered;
    },
    [] { (void)gathering_nodes::register_renderer(); },
    [] { (void)gathering_map::register_renderer(); },
    [] {
        // As with the damage numbers, the static keeps the first result: a second round of
        // registrations does not activate the preview again, and a failed registration is not
        // retried.
        static const bool registered = [] {
            const bool done = monster_hp::register_renderer();
            if (done && monster_hp::preview_requested()) mod_overlay::activate("monster-hp", {});
            return done;
        }();
        (void)registered;
    },
    [] { (void)modern_camera::register_mod(); },
    [] { (void)shared_progression::register_mod(); },
    [] { (void)solo_guildhall_scaling::register_mod(); },
    [] { (void)key_quests::register_renderer(); },
    [] { (void)return_timer::register_renderer(); },
    [] { (void)buff_icons::register_renderer(); },
    [] { (void)wishlist::register_renderer(); },
    [] { (void)weapon_tree::register_renderer(); },
    [] { (void)controller_prompts::register_renderer(); },
};

// The game layer lies below the mods: it registers its providers and reads the enabled text
// mods through these.
bool register_game_provider(OverlayProvider provider) {
    // Carries the fields over one by one between two separate types. A field added to both must be
    // added here too, or it keeps its default without a compile error.
    mod_overlay::Provider p;
    p.id = std::move(provider.id);
    p.hooks = std::move(provider.hooks);
    p.activate = provider.activate;
    p.deactivate = provider.deactivate;
    p.visible = provider.visible;
    p.draw = provider.draw;
    p.interactive = provider.interactive;
    p.draw_settings = provider.draw_settings;
    return mod_overlay::register_provider(std::move(p));
}

// The fields are passed by position, so their order must follow text::EnabledTextMod; swapping two
// of the same type would still compile.
std::vector<text::EnabledTextMod> enabled_text_mods() {
    std::vector<text::EnabledTextMod> list;
    for (auto& mod : mods::enabled_text_mods())
        list.push_back({std::move(mod.id), std::move(mod.language), std::move(mod.folder),
                        std::move(mod.text_folder), std::move(mod.font_folder),
                        std::move(mod.host_text)});
    return list;
}

// Runs the table from top to bottom, so the order there is the order of registration. An empty
// entry is passed over.
void register_features() {
    for (auto step : feature_registrations)
        if (step) step();
}

// Not only the profile changes here: the text layer's catalogue callback and the two key claims
// are set outside it.
void fill_slots(GameProfile& profile) {
    profile.patch_loaded_image = patch_loaded_image;
    profile.aspect_frame = aspect_frame;
    profile.scene_key = scene_key;
    profile.original_text = original_text;
    profile.game_overlays_visible = overlay_visible;
    profile.draw_game_overlays = overlay_draw;
    profile.interactive_overlays_visible = top_overlay_visible;
    profile.draw_interactive_overlays = top_overlay_draw;
    profile.save_mods_differ = save_mods_differ;
    profile.save_file_seen = save_file_seen;
    profile.read_save_summaries = read_save_summaries;
    // This one is called now and its result stored, while the slots around it take a function's
    // address for later.
    profile.camera_driver = portrait_camera_driver();
    profile.draw_launcher_background = draw_launcher_background;
    profile.draw_launcher_logo = draw_launcher_logo;
    profile.draw_save_preview = draw_save_preview;
    text::set_catalogue_seen(equipment::catalogue_seen);
    profile.direct_load_take_start = direct_load::take_start;
    profile.direct_load_filter_pad = direct_load::filter_pad;
    profile.draw_update_button = draw_update_button;
    profile.draw_update_banner = draw_update_banner;
    profile.show_whats_new_page = show_whats_new_page;
    profile.show_cheats_page = show_cheats_page;
    profile.draw_cheat_rows = draw_cheat_rows;
    profile.whats_new_due = whats_new_due;
    profile.show_bug_report_page = show_bug_report_page;
    profile.mods_frame = game_mods_frame;
    profile.show_mods_page = show_mods_page;
    profile.wishlist_panel = wishlist::panel;
    profile.weapon_tree_panel = weapon_tree::panel;
    profile.observe_draw = observe_draw;
    // The built-in sample asks which keys its buttons are on; the game never imports it.
    profile.register_extra_hle = sample_keys::register_services;
    // The tool windows take their keys from the game only while their providers are on.
    input::claim_key(key_f7, [] { return mod_overlay::is_active("equipment-wishlist"); });
    input::claim_key(key_f8, [] { return mod_overlay::is_active("weapon-upgrade-tree"); });
}

}  // namespace

// Calls after the first do nothing, even from several threads. The registrar and the queries are
// in place before register_features is handed over, since the features register their providers
// through them.
void install_game_layer() {
    static std::once_flag once;
    std::call_once(once, [] {
        set_provider_registrar(register_game_provider);
        set_provider_queries({mod_overlay::is_active, mod_overlay::has_hook});
        text::set_text_mod_source(enabled_text_mods);
        set_game_layer({register_features, fill_slots});
        // The guest-memory probes look at RAM once per presented frame.
        media_host_hooks().camera_frame = probe::camera_frame;
    });
}

bool overlay_visible() {
    // The providers of the enabled mods come on with the first frame over the game.
    static std::once_flag restored;
    // call_once keeps restore_overlays from running on every frame; were it to throw, the next
    // call would try again.
    std::call_once(restored, [] { mods::restore_overlays(); });
    return mod_overlay::visible(false);
}

// The flag must be the same as in overlay_visible, so that the group asked about is the group
// drawn.
void overlay_draw() { mod_overlay::draw(false); }

// overlay_visible is called for its side effect alone: whichever of the two functions runs first,
// the overlays are restored before visible(true) looks at them.
bool top_overlay_visible() {
    (void)overlay_visible();
    return mod_overlay::visible(true) || direct_load::visible();
}

// direct_load is drawn last and so lies over the interactive overlays. Both draws are called even
// when only one of the two is visible.
void top_overlay_draw() {
    mod_overlay::draw(true);
    direct_load::draw();
}

// Serves both the record and the comparison against it, so the two sides are built from the same
// fields. They are passed by position in the order of mods_used::Mod.
std::vector<mods_used::Mod> mods_in_use() {
    std::vector<mods_used::Mod> list;
    for (const auto& mod : mods::enabled())
        list.push_back({mod.id, mod.version, mod.name, mod.affects_save});
    return list;
}

// Without a save file the answer is false, and added and removed are left as they were, so they
// should be read only after a true.
bool save_mods_differ(const std::filesystem::path& memory_stick_root,
                      std::vector<std::string>& added, std::vector<std::string>& removed) {
    std::error_code ec;
    const auto save = memory_stick_root / "PSP" / "SAVEDATA" / std::string(save_folder_name) /
                      std::string(save_file_name);
    if (!std::filesystem::is_regular_file(save, ec)) return false;
    // The recorded mods go first and the present ones second; the other way round would turn added
    // into removed.
    const auto difference =
        mods_used::compare(mods_used::read(mods_used::file_for(memory_stick_root)), mods_in_use());
    added = difference.added;
    removed = difference.removed;
    return difference.any();
}

// Other folders and files are ignored. For the game's own save the preview is told first, then the
// mods in use are written to the path that save_mods_differ reads, so later changes are measured
// against this moment. A failed write of the record is not reported.
void save_file_seen(const quorvex::GuestMemory& memory,
                    const std::filesystem::path& memory_stick_root, std::string_view save_folder,
                    std::string_view file_name, std::span<const std::uint8_t> bytes) {
    if (save_folder != save_folder_name || file_name != save_file_name) return;
    save_preview_seen(memory, memory_stick_root, save_folder, file_name, bytes);
    // The record of the mods in use does not depend on the save table being in memory.
    (void)mods_used::write(mods_used::file_for(memory_stick_root), mods_in_use());
}

}  // namespace varnel::tq
