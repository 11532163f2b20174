// The game profile's own hooks: the game-load steps, the scene key read from guest memory laid
// out as the game lays it out, and the aspect of every flip.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/guest_layout.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/profile_hooks.h"
#include "game/hooks/text_mods.h"
#include "gpu/ge/ge_state.h"
#include "runtime/loader/elf.h"
#include "runtime/runtime.h"
#include "tests/support/guest_fixture.h"

namespace varnel::tq {
namespace {

using skrq_test::GuestFixture;

TEST(ProfileHooks, GameLoadStepsRunInOrderAndLoadTheTextMods) {
    std::vector<std::string> names;
    for (const GameLoadStep& step : game_load_steps()) names.emplace_back(step.name);
    // The whole list is compared, so adding, renaming or moving a step means changing it here too.
    EXPECT_EQ(names, (std::vector<std::string>{"damage_events::clear", "gathering_nodes::clear",
                                               "monster_hp::clear", "load_cheat_preferences",
                                               "initialize_cheats", "install_timing_probe",
                                               "text::load_enabled_text_mods"}));

    int asked = 0;
    // The source holds a reference to the local counter, so it has to be cleared before this test
    // returns.
    text::set_text_mod_source([&asked] {
        ++asked;
        return std::vector<text::EnabledTextMod>{};
    });
    quorvex::Runtime runtime(GuestFixture::kRamSize);
    const auto image = quorvex::Elf32Image::from_file(SAMPLE_ELF);
    patch_loaded_image(runtime, image);
    EXPECT_TRUE(text::text_state().loaded);
    // The second load runs the steps again but must find the text mods already loaded and not ask
    // the source.
    patch_loaded_image(runtime, image);
    EXPECT_EQ(asked, 1);  // the text mods are read once per process
    text::set_text_mod_source(nullptr);
}

// The guest state of a recognised quest scene: player data block A and scene object B.
struct Scene {
    bool smithy = false;
    bool quest_words = true;
    std::uint32_t a = 0x09000000;
    std::uint32_t b = 0x09100000;
    std::uint8_t state = 2;
    std::uint8_t area = 7;
    // The key is the area shifted left by 16 plus the id plus 1: area 7 and id 5 give 0x70006. The
    // added 1 keeps area 0 with id 0 apart from 0, which means no recognised scene.
    std::uint16_t id = 5;
};

// Every call lays out its own guest memory, so nothing carries over between cases.
std::uint64_t key_of(const Scene& scene) {
    GuestFixture guest;
    if (scene.smithy)
        for (const CodeWord& w : code_groups::smithy_overlay) guest.put32(w.address, w.word);
    // scene_key recognises the quest code by these two instruction words; without them valid
    // pointers and data still give 0.
    if (scene.quest_words) guest.put32(0x08845CE4, 0x3C020894).put32(0x09A6F490, 0x27BDFFF0);
    // The pointers are stored even when they are bad, since rejecting them is scene_key's job.
    guest.put32(varnel::tq::layout::player_state_pointer, scene.a)
        .put32(varnel::tq::layout::player_object_pointer, scene.b);
    // Writes the fields only where the block is mapped, so a bad pointer does not fail in the
    // setup. The size is the area byte's offset, 0x6AF10, plus 1; for B it is 0x29A plus the 2
    // bytes of the id.
    if (guest.memory.contains(scene.a, 0x6AF11)) {
        guest.put8(scene.a + 0x2E, scene.state).put8(scene.a + 0x6AF10, scene.area);
    }
    if (guest.memory.contains(scene.b, 0x29C)) guest.put16(scene.b + 0x29A, scene.id);
    return scene_key(guest.memory);
}

TEST(ProfileHooks, SceneKey) {
    struct Case {
        const char* name;
        Scene scene;
        std::uint64_t key;
    };
    // Starts from the recognised scene and applies one change, so a different key can be put down
    // to that change.
    const auto with = [](auto change) {
        Scene s;
        change(s);
        return s;
    };
    // The highest pointers keep the last field below 0x0A000000: 0x09F950EC + 0x6AF10 is
    // 0x09FFFFFC, and 0x09FFFD64 + 0x29A is 0x09FFFFFE. One word higher, the field lies at or
    // beyond 0x0A000000 and the key is 0. The smithy key, bit 32, lies above any quest key, whose
    // largest possible value is 0xFF0100.
    const Case cases[] = {
        {"quest scene", Scene{}, 0x70006},
        {"smithy overlay", with([](Scene& s) { s.smithy = true; }), std::uint64_t{1} << 32},
        {"smithy wins over a quest scene", with([](Scene& s) { s.smithy = true; }),
         std::uint64_t{1} << 32},
        {"no quest code", with([](Scene& s) { s.quest_words = false; }), 0},
        {"state 3", with([](Scene& s) { s.state = 3; }), 0x70006},
        {"state 1", with([](Scene& s) { s.state = 1; }), 0},
        {"state 4", with([](Scene& s) { s.state = 4; }), 0},
        {"id 255", with([](Scene& s) { s.id = 255; }), 0x70100},
        {"id 256", with([](Scene& s) { s.id = 256; }), 0},
        {"area 0, id 0", with([](Scene& s) { s.area = 0, s.id = 0; }), 1},
        {"A misaligned", with([](Scene& s) { s.a += 2; }), 0},
        {"B misaligned", with([](Scene& s) { s.b += 1; }), 0},
        {"A highest", with([](Scene& s) { s.a = 0x09F950EC; }), 0x70006},
        {"A above its range", with([](Scene& s) { s.a = 0x09F950F0; }), 0},
        {"A below RAM's game part", with([](Scene& s) { s.a = 0x087FFFFC; }), 0},
        {"A unmapped", with([](Scene& s) { s.a = 0x00000000; }), 0},
        {"B highest", with([](Scene& s) { s.b = 0x09FFFD64; }), 0x70006},
        {"B above its range", with([](Scene& s) { s.b = 0x09FFFD68; }), 0},
        {"B null", with([](Scene& s) { s.b = 0; }), 0},
    };
    for (const Case& c : cases) {
        // A value no case expects, so a throw cannot leave a key that looks right.
        std::uint64_t key = ~0ull;
        EXPECT_NO_THROW(key = key_of(c.scene)) << c.name;
        EXPECT_EQ(key, c.key) << c.name;
    }
}

TEST(ProfileHooks, AspectFrameSetsTheViewAspect) {
    quorvex::Runtime runtime(GuestFixture::kRamSize);
    aspect_frame(runtime, 16.0f / 9.0f);
    EXPECT_EQ(gpu::view_aspect(), 16.0f / 9.0f);
    // The second call shows that a new aspect replaces the old one, and it leaves 480:272 in the
    // shared view state.
    aspect_frame(runtime, 480.0f / 272.0f);
    EXPECT_EQ(gpu::view_aspect(), 480.0f / 272.0f);
}

}  // namespace
}  // namespace varnel::tq
