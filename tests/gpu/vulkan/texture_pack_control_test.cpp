// Texture-pack control without a device: the status line, the pack folder and whether it is
// installed, and the font-pack source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gpu/vulkan/renderer_impl.h"
#include "gpu/vulkan/texture_pack_control.h"
#include "settings/data_folder.h"
#include "settings/settings.h"

namespace varnel::gpu {
namespace {

namespace fs = std::filesystem;

// The rows fill TexturePackSwitches by position, so a change to the order of its members silently
// changes what each row tests. Several rows set more than one switch: they pin which text wins
// when two could apply.
TEST(TexturePackStatus, FirstMatchingRowGivesTheText) {
    struct Case {
        TexturePackSwitches s;
        std::uint64_t count, bytes;
        const char* want;
    };
    // The label comes back bare or as the start of a longer text. The last row differs from the
    // seventh only in its last switch, and that alone drops the GPU part. Megabytes are rounded
    // down: 18874368 / 1048576 gives 18, while 1048575 gives 0.
    const std::string label = "1200 textures";
    const Case cases[] = {
        {{true, true, true, false, true}, 35, 18874368, "Updating"},
        {{false, false, true, true, false}, 0, 0, "Updating"},
        {{true, false, false, false, false}, 0, 0, "Loading"},
        {{false, true, false, false, true}, 0, 0, "Off"},
        {{true, true, false, true, true}, 0, 0, "Loading"},
        {{false, false, false, true, false}, 0, 0, "Off"},
        {{true, true, false, false, true}, 35, 18874368, "1200 textures, 35 on the GPU (18 MB)"},
        {{true, true, false, false, true}, 0, 0, "1200 textures, 0 on the GPU (0 MB)"},
        {{true, true, false, false, true}, 3, 1048575, "1200 textures, 3 on the GPU (0 MB)"},
        {{true, true, false, false, false}, 35, 18874368, "1200 textures"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texture_pack_status_text(c.s, label, c.count, c.bytes), c.want);
}

// The test calls the cache's note_ methods itself, so the status goes through its states with no
// device and no pack on disk.
TEST(TexturePackStatus, RendererSwitchesAndResidentTotals) {
    VulkanRenderer renderer;
    auto& r = renderer.impl();
    EXPECT_EQ(renderer.texture_pack_status(), "");  // nothing wanted, nothing applied: the label
    renderer.set_texture_pack(true);
    EXPECT_EQ(renderer.texture_pack_status(), "Loading");
    // The label given with an applied pack is returned as it is, with no count of images after it.
    r.texcache.note_applied(true, "Not installed");
    EXPECT_EQ(renderer.texture_pack_status(), "Not installed");
    renderer.reload_texture_pack();
    EXPECT_EQ(renderer.texture_pack_status(), "Loading");
    // This ends the reload request that had turned the status back to "Loading", so the next check
    // sees the hold by itself.
    r.texcache.note_reloaded();
    renderer.hold_texture_pack(true);
    EXPECT_EQ(renderer.texture_pack_status(), "Updating");
    EXPECT_FALSE(renderer.texture_pack_held());  // the pack is still applied
    // A hold takes effect in two steps: it is asked for, then the pack stops being applied.
    // texture_pack_held turns true only after the second.
    r.texcache.note_applied(false);
    EXPECT_TRUE(renderer.texture_pack_held());

    // The addresses of three ints serve as distinct keys. No Replacement stands behind them, so
    // the note_ calls may use the pointers as identities only.
    int images[3];
    ReplacementTextures& t = r.texcache.replacements();
    t.note_resident(reinterpret_cast<Replacement*>(&images[0]), 1000);
    t.note_resident(reinterpret_cast<Replacement*>(&images[1]), 24);
    // A second upload replaces the size noted for that image instead of adding to it: 1000 + 24
    // becomes 1000 + 48 = 1048 bytes, still for two images. Evicting an image that was not
    // resident must leave both totals alone, or they would drift or wrap below zero.
    t.note_resident(reinterpret_cast<Replacement*>(&images[1]), 48);  // uploaded again
    t.note_evicted(reinterpret_cast<Replacement*>(&images[2]));       // never resident
    EXPECT_EQ(t.resident_count(), 2u);
    EXPECT_EQ(t.resident_bytes(), 1048u);
    t.note_evicted(reinterpret_cast<Replacement*>(&images[0]));
    EXPECT_EQ(t.resident_count(), 1u);
    EXPECT_EQ(t.resident_bytes(), 48u);
}

// The environment variable and the settings object belong to the whole process, so both are
// cleared before and after each case. A value left behind would change the folder the next case
// sees.
struct PackFolderTest : ::testing::Test {
    fs::path data = install::user_data_directory();
    fs::path other = data / "elsewhere";
    void SetUp() override {
        unsetenv("SKRQ_TEXTURE_PACK");
        settings::current().texture_pack_folder.clear();
    }
    void TearDown() override {
        unsetenv("SKRQ_TEXTURE_PACK");
        settings::current().texture_pack_folder.clear();
    }
};

// The order of precedence is a path in SKRQ_TEXTURE_PACK, then the folder in the settings, then
// the standard folder. A switch word in the variable counts as no path, whatever its case.
TEST_F(PackFolderTest, SwitchWordsNameNoFolder) {
    VulkanRenderer renderer;
    const std::string standard = install::path_to_utf8(data / "textures" / "QDKX58273");
    EXPECT_EQ(VulkanRenderer::textures_root(), data / "textures");
    EXPECT_EQ(renderer.texture_pack_folder(), standard);
    for (const char* word : {"Yes", "TRUE", "off", "0", "No"}) {
        setenv("SKRQ_TEXTURE_PACK", word, 1);
        EXPECT_EQ(renderer.texture_pack_folder(), standard) << word;
    }
    settings::current().texture_pack_folder = install::path_to_utf8(other);
    // The word must not hide the folder from the settings, which would happen if any non-empty
    // value were taken as a path.
    setenv("SKRQ_TEXTURE_PACK", "TRUE", 1);
    EXPECT_EQ(renderer.texture_pack_folder(), install::path_to_utf8(other));
    setenv("SKRQ_TEXTURE_PACK", (data / "pack").c_str(), 1);
    EXPECT_EQ(renderer.texture_pack_folder(), install::path_to_utf8(data / "pack"));
}

TEST_F(PackFolderTest, InstalledOnlyForADirectoryOrALinkToOne) {
    // The only case of this executable that changes files (cases run in parallel).
    fs::remove_all(data / "textures");
    // Both folders lie in the user data directory and outlast the process, so what an earlier run
    // left is removed first.
    fs::remove_all(other);
    fs::create_directories(data / "textures");
    fs::create_directories(other);
    VulkanRenderer renderer;
    const fs::path pack = data / "textures" / "QDKX58273";
    EXPECT_FALSE(renderer.texture_pack_installed());
    // The temporary stream closes at the end of this statement, so the plain file exists when the
    // next check runs.
    std::ofstream(pack) << "not a folder";
    EXPECT_FALSE(renderer.texture_pack_installed());
    fs::remove(pack);
    fs::create_directory_symlink(other, pack);
    EXPECT_TRUE(renderer.texture_pack_installed());
    // fs::remove takes away the link itself and leaves the folder it points to.
    fs::remove(pack);
    fs::create_symlink(data / "missing", pack);  // a dangling link
    EXPECT_FALSE(renderer.texture_pack_installed());
    fs::remove(pack);
    fs::create_directory(pack);
    EXPECT_TRUE(renderer.texture_pack_installed());
    EXPECT_TRUE(texture_pack_folder_installed());
}

// The source is one value for the whole process, set through a static method, so the test expects
// none at its start and leaves none at its end.
TEST(FontPackSource, TheLaterSourceReplacesTheEarlier) {
    EXPECT_FALSE(font_pack_source());
    int first = 0, second = 0;
    VulkanRenderer::set_font_pack_source([&] {
        ++first;
        return std::vector<fs::path>{"a"};
    });
    VulkanRenderer::set_font_pack_source([&] {
        ++second;
        return std::vector<fs::path>{"b"};
    });
    ASSERT_TRUE(font_pack_source());
    // The first pair of parentheses gets the source, the second calls it. The counters then show
    // that setting a source does not run it and that this one call ran the later source once.
    EXPECT_EQ(font_pack_source()(), std::vector<fs::path>{"b"});
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // An empty function removes the source. The lambdas refer to this test's local counters, so
    // they must not stay registered after it returns.
    VulkanRenderer::set_font_pack_source({});
    EXPECT_FALSE(font_pack_source());
}

}  // namespace
}  // namespace varnel::gpu
