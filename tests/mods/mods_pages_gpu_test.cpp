// The Mods page and the in-game manager under the interface layer's own loop, on a renderer of
// the GPU harness: files are dropped, keys pressed and pad buttons pushed by the input-script
// player, as a user would. The layer is one per process: CTest runs every case in its own.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gpu/vulkan/renderer.h"
#include "mods/mod_manager.h"
#include "mods/mod_store.h"
#include "mods/mods_page.h"
#include "settings/settings.h"
#include "tests/support/temp_folder.h"
#include "ui/interface_host.h"
#include "ui/layer.h"
#include "ui/over_game.h"

namespace {

namespace fs = std::filesystem;

class ModsPagesGpuTest : public ::testing::Test {
protected:
    // The script is read as the layer attaches; it ends the loop by closing the window at the
    // latest, so a page that never leaves fails instead of hanging.
    void start(const std::string& script) {
        ::setenv("SKRQ_DATA_DIR", data_.path().c_str(), 1);
        ::setenv("SKRQ_INPUT_SCRIPT", (script + ";1200:quit").c_str(), 1);
        varnel::settings::current().menu_hint_seen = true;
        varnel::tq::set_mods_page_seams({[] {}, [] {}});
        std::string error;
        ASSERT_TRUE(renderer_.initialize(varnel::gpu::RendererConfig{}, error)) << error;
        ASSERT_TRUE(varnel::ui::attach(renderer_));
        // As the launcher's pages are shown: the interface has the keyboard.
        varnel::ui::Layer::get().set_interactive(true);
        varnel::ui::interface_host().save_settings = [] {};
    }
    void TearDown() override {
        renderer_.shutdown();
        varnel::tq::set_mods_page_seams({});
        ::unsetenv("SKRQ_INPUT_SCRIPT");
        ::unsetenv("SKRQ_DATA_DIR");
    }

    fs::path zip(const std::string& version) {
        const fs::path out = data_ / ("map-" + version + ".zip");
        const std::string manifest = R"({"id": "map", "name": "Map", "author": "a",)"
                                     R"( "api_version": 1, "type": "texture", "version": ")" +
                                     version + "\"}";
        const std::string command =
            "python3 " MAKE_ZIP " " + out.string() + " mod.json '" + manifest +
            "' textures.ini '[options]\nhash = xxh64\n[hashes]\n1 = a.png\n' a.png png";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return out;
    }
    static std::string installed_version(const std::string& id) {
        for (const auto& mod : varnel::tq::mods::installed())
            if (mod.id == id) return mod.version;
        return "(not installed)";
    }

    skrq_test::TempFolder data_{"skrq-mods-gpu"};
    varnel::gpu::VulkanRenderer renderer_;
};

TEST_F(ModsPagesGpuTest, ADroppedZipIsReviewedAndInstalled) {
    const fs::path mod = zip("1.0");
    // Drop, Install (focused), OK on the result, then Back out of the page.
    start("10:drop " + mod.string() + ";30:key Return;400:key Return;430:key Escape");
    EXPECT_TRUE(varnel::tq::show_mods_page()) << "the window was closed, not left with Back";
    EXPECT_EQ(installed_version("map"), "1.0");
}

TEST_F(ModsPagesGpuTest, ADropWhileTheTextInputIsOpenIsReviewedOnceItCloses) {
    const fs::path mod = zip("2.0");
    // Browse (focused) opens the catalogue, whose first row opens the index address input. The
    // drop waits in the layer until Escape has closed the input; then it is reviewed.
    start("10:key Return;30:key Return;60:drop " + mod.string() +
          ";90:key Escape;130:key Return;500:key Return;530:key Escape;560:key Escape");
    EXPECT_TRUE(varnel::tq::show_mods_page());
    EXPECT_EQ(installed_version("map"), "2.0");
}

TEST_F(ModsPagesGpuTest, TheManagerClosesOnThePadsCancelFaceOnceNavigationIsArmed) {
    varnel::settings::current().confirm_south = true;
    // East cancels while south confirms.
    start("40:pad east");
    ASSERT_TRUE(varnel::ui::Layer::get().attached());
    std::uint64_t frames = 0;
    bool first = true;
    const bool left = varnel::ui::Layer::get().run(
        [&] {
            ++frames;
            const bool open = varnel::tq::game_mods_frame(first);
            first = false;
            return open;
        },
        false);
    EXPECT_TRUE(left) << "closed by the script's quit, not by the pad";
    EXPECT_GE(frames, 40u);
    EXPECT_LT(frames, 100u);
}

}  // namespace
