/*
 * Connects game-layer features to the profile: it runs the load steps in table order, passes the
 * flip's aspect to the GE state and derives a scene key from guest memory. The small wrappers fit
 * features to the step signature and drop the arguments they don't need. `scene_key` keeps no
 * state, so a call depends only on the memory it is given.
 */
#include "game/hooks/profile_hooks.h"

#include <array>

#include "game/hooks/cheats.h"
#include "game/hooks/damage_events.h"
#include "game/hooks/gathering_nodes.h"
#include "game/hooks/guest_layout.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/monster_hp.h"
#include "game/hooks/text_hooks.h"
#include "game/hooks/text_mods.h"
#include "game/hooks/timing_probe.h"
#include "gpu/ge/ge_state.h"
#include "runtime/memory/memory.h"

namespace varnel::tq {

namespace {

// The quest scene: a routine of the executable and one of the overlay in the task slot.
constexpr std::array<CodeWord, 2> quest_scene_words = {{
    {0x08845CE4, 0x3C020894, "lui v0, 0x0894"},
    layout::quest_scene_entry,
}};

// Each bound plus its extent below is 0x01800000. The extents end just past the last field read:
// the area byte at 0x6AF10 and the halfword at 0x29A. A new read further in needs both numbers
// changed.
constexpr std::uint32_t kPlayerBlockBound = 0x017950EF;
constexpr std::uint32_t kSceneObjectBound = 0x017FFD64;
constexpr std::uint32_t kPlayerDataExtent = 0x6AF11;
constexpr std::uint32_t kSceneObjectExtent = 0x29C;

void load_text_mods(quorvex::Runtime&, const quorvex::Elf32Image&) {
    text::load_enabled_text_mods();
}

void clear_damage_events(quorvex::Runtime&, const quorvex::Elf32Image&) { damage_events::clear(); }

void clear_gathering_nodes(quorvex::Runtime&, const quorvex::Elf32Image&) {
    gathering_nodes::clear();
}

void clear_monster_hp(quorvex::Runtime&, const quorvex::Elf32Image&) { monster_hp::clear(); }

void load_cheats(quorvex::Runtime&, const quorvex::Elf32Image&) { load_cheat_preferences(); }
void start_cheats(quorvex::Runtime& runtime, const quorvex::Elf32Image&) {
    initialize_cheats(runtime);
}

// Later features put their steps in at their places.
constexpr std::array<GameLoadStep, 7> steps = {{
    {"damage_events::clear", clear_damage_events},
    {"gathering_nodes::clear", clear_gathering_nodes},
    {"monster_hp::clear", clear_monster_hp},
    {"load_cheat_preferences", load_cheats},
    {"initialize_cheats", start_cheats},
    {"install_timing_probe", install_timing_probe},
    {"text::load_enabled_text_mods", load_text_mods},
}};

}  // namespace

std::span<const GameLoadStep> game_load_steps() { return steps; }

void patch_loaded_image(quorvex::Runtime& runtime, const quorvex::Elf32Image& image) {
    for (const GameLoadStep& step : steps)
        if (step.run) step.run(runtime, image);
}

void aspect_frame(quorvex::Runtime&, float aspect) { gpu::set_view_aspect(aspect); }

// Area 5 with id 12 gives 5 * 0x10000 + 12 + 1 = 327693. The + 1 keeps area 0 with id 0 apart from
// the 0 that means no scene.
std::uint64_t scene_key(const quorvex::GuestMemory& memory) {
    if (code_matches(memory, code_groups::smithy_overlay)) return std::uint64_t{1} << 32;
    if (!code_matches(memory, quest_scene_words)) return 0;
    const std::uint32_t a = memory.load32(layout::player_state_pointer);
    const std::uint32_t b = memory.load32(layout::player_object_pointer);
    // Both pointers are checked over their whole extent before a field is loaded through them.
    if (!pointer_ok(a, kPlayerBlockBound) || !pointer_ok(b, kSceneObjectBound) ||
        !memory.contains(a, kPlayerDataExtent) || !memory.contains(b, kSceneObjectExtent))
        return 0;
    const std::uint32_t area = memory.load8(a + 0x6AF10);
    const std::uint8_t state = memory.load8(a + 0x2E);
    if (state != 2 && state != 3) return 0;
    const std::uint32_t id = memory.load16(b + 0x29A);
    // With this limit id + 1 is at most 256 and can't spill into the area bits; the largest key
    // stays far below the smithy's 2^32.
    if (id > 255) return 0;
    return std::uint64_t{area} * 0x10000 + id + 1;
}

std::string original_text(const std::string& text) { return text::original_text(text.c_str()); }

}  // namespace varnel::tq
