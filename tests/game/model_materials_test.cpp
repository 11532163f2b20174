// The material loader on real texture packs: a pack folder with "textures.ini" naming PNGs made
// at build time, a mesh whose texture source comes from a real guest memory, and an injected
// clock for the folder polling. tools/test.sh also runs it under ThreadSanitizer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "game/model.h"
#include "game/model_materials.h"
#include "gpu/ge/draw_call.h"
#include "gpu/texpack/texture_pack_key.h"
#include "runtime/memory/memory.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace varnel::tq::model {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kTexture = 0x08100000;

using skrq_test::eventually;

class Materials : public ::testing::Test {
protected:
    Materials() : memory(0x2000000) {
        std::mt19937 random(7);
        std::vector<std::uint8_t> bytes(0x10000);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        memory.copy_in(kTexture, bytes);
    }
    void SetUp() override {
        set_material_clock([this] { return now; });
    }
    void TearDown() override { set_material_clock({}); }

    gpu::TextureState texture(std::uint32_t address = kTexture) const {
        gpu::TextureState t;
        t.enabled = true;
        t.address = address;
        t.buffer_width = 64;
        t.width = 64;
        t.height = 32;
        t.format = 3;
        return t;
    }
    std::string key_line(const gpu::TextureState& t) {
        const gpu::TextureDescription d{t.address,
                                        t.buffer_width,
                                        t.width,
                                        t.height,
                                        t.format,
                                        t.clut_address,
                                        t.clut_format,
                                        t.clut_mode,
                                        t.clut_loaded_bytes,
                                        t.clut_max_loaded_bytes};
        gpu::TexturePackOptions options;
        gpu::TexturePackKey key;
        gpu::HashedSize hashed;
        EXPECT_TRUE(gpu::compute_texture_pack_key(memory, d, 0, options, key, hashed));
        return gpu::format_texture_pack_key(key);
    }
    // A pack naming `image` for the test texture, and a one-mesh scene drawn with it.
    std::shared_ptr<const Scene> scene_with(const char* image) {
        fs::copy_file(fs::path(MATERIAL_PNGS) / image, pack.path() / image,
                      fs::copy_options::overwrite_existing);
        pack.write("textures.ini", "[options]\nhash = xxh64\n[hashes]\n" + key_line(texture()) +
                                       " = " + image + "\n");
        Mesh mesh;
        mesh.vertices.resize(3);
        mesh.texture_width = 64;
        mesh.texture_height = 32;
        mesh.texels.assign(64 * 32, 0xFF00FF00);
        retain_texture_source(mesh, texture(), memory);
        Mesh untextured;
        untextured.vertices.resize(3);
        return std::make_shared<const Scene>(Scene{{mesh, untextured}});
    }
    // The slot's answer to the request; nothing when none came.
    std::optional<MaterialResult> wait(MaterialLoader& loader, std::uint32_t slot,
                                       std::uint64_t id) {
        std::optional<MaterialResult> result;
        eventually([&] { return (result = loader.take(slot, id)).has_value(); });
        return result;
    }

    quorvex::GuestMemory memory;
    skrq_test::TempFolder pack{"skrq-materials"};
    std::int64_t now = 1'000'000'000;
};

TEST_F(Materials, ReplacementsAreScaledForTheRenderer) {
    const struct {
        const char* image;
        std::uint32_t width, height, replaced;
    } cases[] = {{"wide.png", 2048, 512, 1}, {"dot.png", 1, 1, 1}, {"too_wide.png", 64, 32, 0}};
    std::uint64_t id = 0;
    for (const auto& c : cases) {
        MaterialLoader loader("QDKX58273");
        const auto scene = scene_with(c.image);
        loader.configure(true, pack.path());
        loader.request(0, ++id, scene);
        const auto result = wait(loader, 0, id);
        ASSERT_TRUE(result) << c.image;
        ASSERT_EQ(result->meshes.size(), 2u);
        EXPECT_EQ(result->replaced, c.replaced) << c.image;
        EXPECT_EQ(result->meshes[0].texture_width, c.width) << c.image;
        EXPECT_EQ(result->meshes[0].texture_height, c.height) << c.image;
        EXPECT_EQ(result->meshes[0].texels.size(), std::size_t{c.width} * c.height) << c.image;
        EXPECT_EQ(result->sources, (std::vector<fs::path>{pack.path() / c.image})) << c.image;
        EXPECT_EQ(result->meshes[1], scene->meshes[1]);
        if (c.width == 2048) {
            // Nearest neighbour: row r, column c from source row 2r, column 2c.
            const auto texel = [&](std::uint32_t r, std::uint32_t col) {
                return result->meshes[0].texels[std::size_t{r} * 2048 + col];
            };
            EXPECT_EQ(texel(3, 5), 0xFF00060Au);
            EXPECT_EQ(texel(100, 1000), 0xFF07C8D0u);
        }
        if (c.replaced == 0) {
            EXPECT_EQ(result->meshes[0].texels, scene->meshes[0].texels);
        }
    }
}

TEST_F(Materials, DisabledGivesAPlainCopy) {
    MaterialLoader loader("QDKX58273");
    const auto scene = scene_with("dot.png");
    loader.configure(false, pack.path());
    loader.request(1, 1, scene);
    const auto result = wait(loader, 1, 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->replaced, 0u);
    EXPECT_EQ(result->meshes, scene->meshes);
    EXPECT_TRUE(result->sources.empty());
}

TEST_F(Materials, OnlyTheNewestRequestOfASlotCounts) {
    MaterialLoader loader("QDKX58273");
    const auto scene = scene_with("dot.png");
    loader.configure(true, pack.path());
    loader.request(0, 1, scene);
    loader.request(0, 2, scene);
    // Ignored: a slot past the three and a null scene.
    loader.request(3, 3, scene);
    loader.request(0, 4, nullptr);
    const auto result = wait(loader, 0, 2);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->request_id, 2u);
    EXPECT_FALSE(loader.take(0, 1));
    EXPECT_FALSE(loader.take(3, 3));
}

TEST_F(Materials, ATouchedIniRaisesTheGenerationAtTheNextPoll) {
    MaterialLoader loader("QDKX58273");
    scene_with("dot.png");
    const std::uint64_t first = loader.configure(true, pack.path());
    EXPECT_EQ(loader.configure(true, pack.path()), first);
    fs::last_write_time(
        pack.path() / "textures.ini",
        fs::last_write_time(pack.path() / "textures.ini") + std::chrono::seconds(3));
    now += 499'000'000;
    EXPECT_EQ(loader.configure(true, pack.path()), first);
    now += 1'000'000;
    EXPECT_EQ(loader.configure(true, pack.path()), first + 1);
    now += 1'000'000'000;
    EXPECT_EQ(loader.configure(true, pack.path()), first + 1);
    // Another folder is a new configuration at once.
    EXPECT_EQ(loader.configure(true, pack.path() / "other"), first + 2);
    // A result of an older generation is refused, whether the worker finished it before the
    // change or after. The worker takes the lowest pending slot first: once the request of slot 1
    // made after the change is answered, the one of slot 0 made before is done with.
    const auto scene = scene_with("dot.png");
    loader.configure(true, pack.path());
    loader.request(0, 9, scene);
    loader.request(1, 10, scene);
    ASSERT_TRUE(wait(loader, 1, 10));
    loader.configure(false, pack.path());
    EXPECT_FALSE(loader.take(0, 9)) << "finished before the change";
    loader.request(0, 11, scene);
    loader.configure(true, pack.path());
    loader.request(1, 12, scene);
    ASSERT_TRUE(wait(loader, 1, 12));
    EXPECT_FALSE(loader.take(0, 11)) << "asked before the change";
}

TEST_F(Materials, TheDestructorJoinsAWorkerMidJob) {
    std::vector<Mesh> meshes(64, scene_with("wide.png")->meshes[0]);
    const auto scene = std::make_shared<const Scene>(Scene{meshes});
    for (int n = 0; n < 3; ++n) {
        MaterialLoader loader("QDKX58273");
        loader.configure(true, pack.path());
        loader.request(0, 1, scene);
        std::this_thread::sleep_for(std::chrono::milliseconds(n * 5));
    }
}

}  // namespace
}  // namespace varnel::tq::model
