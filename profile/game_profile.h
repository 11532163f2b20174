#pragma once
// The build's description of its one guest game: names, disc id, executable digests, memory
// layout, overlay slots, saves, defaults and the hooks through which the generic parts of the
// system reach the game layer. One record per process (varnel::game), complete after the first
// call and never changed afterwards, so readers may keep references to it and its texts.
//
// Texts are NUL-terminated UTF-8 that lives as long as the program; a null text means none.
// Every hook may be null, and every caller tests it before calling.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {
class Runtime;
class Elf32Image;
class GuestMemory;
}  // namespace quorvex

namespace varnel {

class HleRegistrar;
struct CameraDriver;
struct GlyphCacheInfo;

namespace gpu {
struct DrawCall;
namespace interpolation {
struct CutThresholds;
}
}  // namespace gpu
namespace input {
struct PadState;
}

using RegisterExtraHle = void (*)(HleRegistrar& registrar);
using PatchLoadedImage = void (*)(quorvex::Runtime& runtime, const quorvex::Elf32Image& image);

// A recognised edition of the game's executable beyond the base version.
struct ProfileVariant {
    const char* id = nullptr;                       // its corpus library is id + ".so"
    const char* display_name = nullptr;             // the "Edition:" line and corpus messages
    const char* image_executable_sha256 = nullptr;  // the executable as stored on its disc
    const char* executable_sha256 = nullptr;        // the executable as installed (EBOOT.ELF)
    RegisterExtraHle register_extra_hle = nullptr;
    PatchLoadedImage patch_loaded_image = nullptr;
    std::span<const std::uint32_t> overlay_slots;  // empty: the profile's slots apply
};

// One save folder under PSP/SAVEDATA as the save screens, export and import know it.
struct SaveFolder {
    const char* name = nullptr;
    const char* label = nullptr;  // shown when label_text_id is none or unknown
    bool exported = false;
    const char* label_text_id = nullptr;
};

// A release of the game that the setup names but does not support.
struct OtherRelease {
    const char* disc_id = nullptr;
    const char* note = nullptr;  // appended after one space to the setup's refusal
};

// A named assignment of the shoulder buttons ("input.trigger_profile").
struct TriggerProfile {
    const char* name = nullptr;
    const char* label = nullptr;
    std::uint32_t left_mask = 0x100;
    std::uint32_t right_mask = 0x200;
};

struct GameProfile {
    const char* program_name = nullptr;
    const char* display_name = nullptr;
    const char* env_prefix = nullptr;
    const char* data_folder_names[2] = {nullptr, nullptr};  // organisation, application
    const char* game_id = nullptr;
    const char* disc_id = nullptr;
    const char* game_title = nullptr;
    const char* image_executable_path = nullptr;
    const char* param_sfo_path = nullptr;
    const char* release_name = nullptr;
    const char* dump_hint = nullptr;
    std::span<const OtherRelease> other_releases;
    const char* image_executable_sha256 = nullptr;
    const char* executable_sha256 = nullptr;
    std::span<const ProfileVariant> variants;
    bool accept_unknown_executables = false;
    std::uint32_t load_address = 0;
    std::uint32_t ram_size = 0;
    const char* boot_module_path = nullptr;
    std::span<const std::uint32_t> overlay_slots;
    const char* overlay_export_prefix = nullptr;
    const char* save_folder = nullptr;
    std::span<const SaveFolder> save_folders;
    const char* player_name_label = nullptr;
    const char* default_player_name = nullptr;
    const char* adhoc_game_id = nullptr;
    std::span<const TriggerProfile> trigger_profiles;
    const char* trigger_profile_note = nullptr;
    bool right_stick_dpad = false;
    RegisterExtraHle register_extra_hle = nullptr;
    PatchLoadedImage patch_loaded_image = nullptr;
    const CameraDriver* camera_driver = nullptr;
    void (*aspect_frame)(quorvex::Runtime& runtime, float aspect) = nullptr;
    const gpu::interpolation::CutThresholds* cut_thresholds = nullptr;
    std::uint32_t vblanks_per_frame = 2;
    bool (*fast_loading_allowed)() = nullptr;
    std::uint64_t (*scene_key)(const quorvex::GuestMemory& memory) = nullptr;
    std::uint32_t system_language = 1;
    std::uint32_t confirm_button = 1;
    const GlyphCacheInfo* glyph_cache = nullptr;
    bool home_screen = false;
    bool (*show_mods_page)() = nullptr;
    bool (*mods_frame)(bool open) = nullptr;
    bool (*weapon_tree_panel)(bool open) = nullptr;
    bool (*wishlist_panel)(bool open) = nullptr;
    bool (*show_cheats_page)() = nullptr;
    void (*draw_cheat_rows)() = nullptr;
    bool (*game_overlays_visible)() = nullptr;
    void (*draw_game_overlays)() = nullptr;
    bool (*interactive_overlays_visible)() = nullptr;
    void (*draw_interactive_overlays)() = nullptr;
    void (*draw_launcher_background)() = nullptr;
    bool (*draw_launcher_logo)(float x, float y, float width, float height) = nullptr;
    void (*draw_save_preview)(float x, float y, float width, float height, bool compact) = nullptr;
    bool (*direct_load_take_start)() = nullptr;
    void (*direct_load_filter_pad)(input::PadState& pad) = nullptr;
    bool (*draw_update_button)(float height) = nullptr;
    void (*draw_update_banner)(float x, float y, float width) = nullptr;
    bool (*show_bug_report_page)() = nullptr;
    bool (*show_whats_new_page)() = nullptr;
    bool (*whats_new_due)() = nullptr;
    std::string (*original_text)(const std::string& text) = nullptr;
    void (*save_file_seen)(const quorvex::GuestMemory& memory,
                           const std::filesystem::path& memory_stick_root,
                           std::string_view save_folder, std::string_view file_name,
                           std::span<const std::uint8_t> bytes) = nullptr;
    unsigned save_backup_count = 0;
    const char* save_preview_file = nullptr;
    int (*read_save_summaries)(const std::filesystem::path& preview_file, std::uint64_t* out,
                               int capacity) = nullptr;
    const char* save_file_name = nullptr;
    bool (*save_mods_differ)(const std::filesystem::path& memory_stick_root,
                             std::vector<std::string>& added,
                             std::vector<std::string>& removed) = nullptr;
    bool (*observe_draw)(const gpu::DrawCall& draw, const quorvex::GuestMemory& memory,
                         std::vector<gpu::DrawCall>& replacements) = nullptr;
};

// The one profile, completed on the first call (thread-safe) and the same record afterwards.
const GameProfile& game();

// The game layer lies above this library, so it hands its part in at start-up: the feature
// registrations run at the top of every `game` call, and the slots are filled once (at once when
// the profile already exists). Called by the program before it starts any thread.
struct GameLayer {
    void (*register_features)() = nullptr;
    void (*fill_slots)(GameProfile& profile) = nullptr;
};
void set_game_layer(const GameLayer& layer);

// The game's overlay slots for a value of SKRQ_DISABLE_OVERLAY_SLOTS (null: unset): none when
// the value is exactly "1", else the six slot addresses.
std::span<const std::uint32_t> overlay_slots_for(const char* disable_value);

}  // namespace varnel
