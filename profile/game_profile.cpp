#include "profile/game_profile.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "profile/fixture_edition.inc"  // generated: SKRQ_FIXTURE_EDITION_SHA256, or nothing

namespace varnel {
namespace {

constexpr std::array<std::uint32_t, 6> game_overlay_slots = {
    0x09A5F300, 0x09C19100, 0x09D1A280, 0x09D63100, 0x09D65500, 0x09D65580,
};

constexpr std::array<SaveFolder, 2> game_save_folders = {{
    {"QDKX58273", "Main save", true, "launcher.save.main_save"},
    {"QDKX58273DAT", "QDKX58273DAT", true, nullptr},
}};

#ifdef SKRQ_FIXTURE_EDITION_SHA256
// The edition that the build declares for its fixtures and the built-in sample, so that they
// can play the part of a known executable. It has no translated code of its own.
constexpr std::array<ProfileVariant, 1> build_variants = {{
    {"fixture",
     "Fixture edition",
     SKRQ_FIXTURE_EDITION_SHA256,
     SKRQ_FIXTURE_EDITION_SHA256,
     nullptr,
     nullptr,
     {}},
}};
#else
constexpr std::array<ProfileVariant, 0> build_variants = {};
#endif

// The constant part of the record; the first call of game() completes a copy of it.
GameProfile constant_profile() {
    GameProfile p;
    p.program_name = "Emberlight";
    p.display_name = "Emberlight";
    p.env_prefix = "SKRQ";
    p.data_folder_names[0] = "Skyreach";
    p.data_folder_names[1] = "Skyreach";
    p.game_id = "QDKX58273";
    p.disc_id = "QDKX58273";
    p.game_title = "Wardens of Kaldor";
    p.image_executable_path = "PSP_GAME/SYSDIR/BOOT.BIN";
    p.param_sfo_path = "PSP_GAME/PARAM.SFO";
    p.release_name = nullptr;
    p.dump_hint = "dump it from your own UMD with a PSP";
    p.other_releases = {};
    // This build links no translated code, so it knows no base executable: its digests stay
    // unset until a build of translated code supplies them.
    p.image_executable_sha256 = nullptr;
    p.executable_sha256 = nullptr;
    p.variants = build_variants;
    p.accept_unknown_executables = false;
    p.load_address = 0x08804000;
    p.ram_size = 0x02000000;
    p.boot_module_path = "disc0:/PSP_GAME/SYSDIR/EBOOT.BIN";
    return p;
}

GameProfile complete_profile() {
    GameProfile p = constant_profile();
    // 1. Overlay slots, from the variable as it is at the first call only.
    p.overlay_slots = overlay_slots_for(std::getenv("SKRQ_DISABLE_OVERLAY_SLOTS"));
    // 2. Saves, names and controls.
    p.overlay_export_prefix = nullptr;
    p.save_folder = "QDKX58273";
    p.save_folders = game_save_folders;
    p.player_name_label = "Warden name";
    p.default_player_name = "Warden";
    p.adhoc_game_id = "QDKX58273";
    p.trigger_profiles = {};
    p.trigger_profile_note = nullptr;
    p.right_stick_dpad = true;
    p.register_extra_hle = nullptr;
    // The game layer's hooks (image patch, camera driver, aspect, cut thresholds, scene key,
    // launcher pages, overlays, save observers, draw observer) belong to subsystems that this
    // build does not have yet; until they exist the hooks stay absent and callers skip them.
    p.vblanks_per_frame = 2;
    p.fast_loading_allowed = nullptr;
    p.system_language = 1;
    p.confirm_button = 1;
    p.glyph_cache = nullptr;
    p.home_screen = true;
    p.save_backup_count = 5;
    p.save_preview_file = "save-preview/QDKX58273.txt";
    p.save_file_name = "KLDRSAV.BIN";
    return p;
}

}  // namespace

std::span<const std::uint32_t> overlay_slots_for(const char* disable_value) {
    if (disable_value != nullptr && std::strcmp(disable_value, "1") == 0) return {};
    return game_overlay_slots;
}

namespace {

std::atomic<void (*)()> register_features{nullptr};

// One game per program: the game layer fills the profile in once at start, then it is read only.
GameProfile& profile_record() {
    static GameProfile profile = complete_profile();
    return profile;
}

}  // namespace

const GameProfile& game() {
    // Each feature registers its overlay provider the first time only.
    if (auto step = register_features.load(std::memory_order_acquire)) step();
    return profile_record();
}

void set_game_layer(const GameLayer& layer) {
    if (layer.fill_slots) layer.fill_slots(profile_record());
    register_features.store(layer.register_features, std::memory_order_release);
}

}  // namespace varnel
