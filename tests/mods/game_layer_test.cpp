// The mods' part of the game profile: the overlay passes with their one restore, the key claims
// of the tool windows and the save observers of the mods-used record.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/hooks/hook_conventions.h"
#include "game/hooks/profile_hooks.h"
#include "game/hooks/text_mods.h"
#include "input/bindings.h"
#include "mods/game_layer.h"
#include "mods/mod_overlay.h"
#include "profile/game_profile.h"
#include "runtime/memory/memory.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace mo = varnel::tq::mod_overlay;

// A function-local static is created on first use, so the folder is ready even for a caller that
// runs before main. The tests of one process share it, and what one test writes is still there for
// the next.
const skrq_test::TempFolder& data_folder() {
    static const skrq_test::TempFolder folder("mods-layer");
    return folder;
}
// Initialising this constant sets the variable before main, and so before the first test runs. The
// 1 makes setenv replace a value that came from the caller's environment.
const bool data_folder_set = [] {
    ::setenv("SKRQ_DATA_DIR", data_folder().path().c_str(), 1);
    return true;
}();

// Shared by the providers that use count_activate and not reset between tests: the expectation of
// 1 in the first test holds because nothing has been activated before it in the process.
int activations = 0;
void count_activate(const fs::path&) { ++activations; }
void noop() {}
bool always() { return true; }

// The registry outlives a single test, so each test passes ids that no other test uses. A failed
// ASSERT_TRUE leaves this helper, not the test that called it.
void register_provider(const std::string& id) {
    mo::Provider p;
    p.id = id;
    p.activate = count_activate;
    p.deactivate = noop;
    p.visible = always;
    p.draw = noop;
    ASSERT_TRUE(mo::register_provider(std::move(p)));
}

// Left without its closing brace so that a test can end it with "}" or append more fields first.
const std::string kFull =
    R"({"name": "N", "version": "1", "author": "A", "api_version": 1, "type": "qol")";

// The provider and both files have to exist before the first overlay hook runs, because that call
// reads the list and turns the listed providers on.
TEST(GameLayer, SlotsAreFilledAndTheFirstOverlayHookRestoresOnce) {
    ASSERT_TRUE(data_folder_set);
    register_provider("layer-qol");
    data_folder().write("mods/layer-qol/mod.json", kFull + R"(, "affects_save": true})");
    data_folder().write("mods/enabled.txt", "layer-qol\n");

    varnel::tq::install_game_layer();
    const auto& profile = varnel::game();
    ASSERT_TRUE(profile.interactive_overlays_visible);
    ASSERT_TRUE(profile.game_overlays_visible);
    ASSERT_TRUE(profile.save_mods_differ);
    ASSERT_TRUE(profile.save_file_seen);

    // layer-qol is not interactive, so the hook answers false although this same call has just
    // activated it.
    EXPECT_TRUE(profile.interactive_overlays_visible() == false);
    EXPECT_TRUE(mo::is_active("layer-qol"));
    EXPECT_TRUE(profile.game_overlays_visible());
    // enabled.txt still lists the id here. If either hook restored a second time, the provider
    // would come back on and activations would reach 2.
    mo::deactivate("layer-qol");
    EXPECT_FALSE(profile.game_overlays_visible());
    EXPECT_FALSE(profile.interactive_overlays_visible());
    EXPECT_EQ(activations, 1);
}

// Registering a provider claims no key; the claim follows whether the provider is on. F8 goes with
// weapon-upgrade-tree and F7 with equipment-wishlist, so turning one on must not reserve the
// other's key.
TEST(GameLayer, ToolWindowKeysAreClaimedWhileTheirProvidersAreOn) {
    varnel::tq::install_game_layer();
    register_provider("equipment-wishlist");
    register_provider("weapon-upgrade-tree");
    const std::uint16_t f7 = varnel::input::from_name("F7");
    const std::uint16_t f8 = varnel::input::from_name("F8");
    EXPECT_FALSE(varnel::input::reserved_key(f7));
    EXPECT_FALSE(varnel::input::reserved_key(f8));
    mo::activate("weapon-upgrade-tree", "");
    EXPECT_FALSE(varnel::input::reserved_key(f7));
    EXPECT_TRUE(varnel::input::reserved_key(f8));
    mo::activate("equipment-wishlist", "");
    EXPECT_TRUE(varnel::input::reserved_key(f7));
    mo::deactivate("weapon-upgrade-tree");
    EXPECT_FALSE(varnel::input::reserved_key(f8));
}

TEST(GameLayer, TheGameLayersHooksAndSeamsAreFilled) {
    varnel::tq::install_game_layer();
    const auto& profile = varnel::game();
    // Comparing addresses shows that the slots hold these very functions, which a call with a
    // matching result would not prove.
    EXPECT_EQ(profile.patch_loaded_image, &varnel::tq::patch_loaded_image);
    EXPECT_EQ(profile.aspect_frame, &varnel::tq::aspect_frame);
    EXPECT_EQ(profile.scene_key, &varnel::tq::scene_key);
    EXPECT_EQ(profile.original_text, &varnel::tq::original_text);

    // The game layer's providers reach the registry, once per id.
    varnel::tq::OverlayProvider provider;
    provider.id = "layer-seam";
    provider.hooks = {"seam_hook"};
    provider.activate = count_activate;
    provider.deactivate = noop;
    provider.visible = always;
    provider.draw = noop;
    provider.interactive = true;
    EXPECT_TRUE(varnel::tq::register_overlay_provider(provider));
    // The same id is refused the second time, and the first registration stays usable, as the
    // calls below show.
    EXPECT_FALSE(varnel::tq::register_overlay_provider(provider));
    EXPECT_TRUE(mo::has_hook("layer-seam", "seam_hook"));
    mo::activate("layer-seam", "");
    EXPECT_TRUE(mo::visible(true));
    mo::deactivate("layer-seam");

    // The text layer sees the enabled text mods.
    data_folder().write("mods/layer-text/mod.json",
                        R"({"name": "T", "version": "1", "author": "A", "api_version": 1,)"
                        R"( "type": "text", "language": "PT"})");
    data_folder().write("mods/layer-text/text/host.txt", "x");
    data_folder().write("mods/enabled.txt", "layer-text\n");
    const auto text_mods = varnel::tq::text::enabled_text_mods();
    ASSERT_EQ(text_mods.size(), 1u);
    EXPECT_EQ(text_mods[0].id, "layer-text");
    EXPECT_EQ(text_mods[0].language, "PT");
    EXPECT_EQ(text_mods[0].host_text, data_folder() / "mods" / "layer-text" / "text" / "host.txt");
}

// The lambda captures nothing, so its counter has to be static. The test replaces the installed
// layer, which is why a test that needs the real one calls install_game_layer itself.
TEST(GameLayer, TheRegisterStepRunsOnEveryCall) {
    static int calls = 0;
    varnel::set_game_layer({[] { ++calls; }, nullptr});
    varnel::game();
    varnel::game();
    EXPECT_EQ(calls, 2);
}

// Follows one save through its states: no save file, a save without a record, a record written by
// the observer, and a comparison that matches it.
TEST(GameLayer, SaveObserversKeepAndCompareTheRecord) {
    varnel::tq::install_game_layer();
    const auto& profile = varnel::game();
    register_provider("save-qol");
    data_folder().write("mods/save-qol/mod.json", kFull + R"(, "affects_save": true})");
    data_folder().write("mods/plain-qol/mod.json", kFull + "}");
    data_folder().write("mods/enabled.txt", "save-qol\n");
    const fs::path root = data_folder() / "game" / "ms0";
    std::vector<std::string> added{"untouched"}, removed;

    // Without the save file there is nothing to compare.
    EXPECT_FALSE(profile.save_mods_differ(root, added, removed));
    EXPECT_EQ(added, std::vector<std::string>{"untouched"});

    data_folder().write("game/ms0/PSP/SAVEDATA/QDKX58273/KLDRSAV.BIN", "save");
    // With a save but no record, the enabled mod that affects saves counts as added. Its entry is
    // name and version, "N 1", and it replaces the old content of the list.
    EXPECT_TRUE(profile.save_mods_differ(root, added, removed));
    EXPECT_EQ(added, std::vector<std::string>{"N 1"});

    const quorvex::GuestMemory memory(32u << 20);
    // A file of the right name in another save folder must not create the record. The record lies
    // beside ms0, in the parent of root.
    profile.save_file_seen(memory, root, "OTHER", "KLDRSAV.BIN", {});
    EXPECT_FALSE(fs::exists(data_folder() / "game" / "mods-used.txt"));
    profile.save_file_seen(memory, root, "QDKX58273", "KLDRSAV.BIN", {});
    EXPECT_TRUE(fs::exists(data_folder() / "game" / "mods-used.txt"));
    // The record now matches the enabled mods, so the call also empties the list that still held
    // "N 1".
    EXPECT_FALSE(profile.save_mods_differ(root, added, removed));
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
}

}  // namespace
