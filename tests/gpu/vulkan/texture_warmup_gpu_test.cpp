// Entering a scene uploads the replacements remembered for it at once (a test scene hook), and
// one not decoded in time waits until its decode has moved on; with SKRQ_DISABLE_TEXTURE_WARMUP
// set nothing is warmed up and nothing printed.
#include <gtest/gtest.h>

#include "gpu/texpack/png_codec.h"
#include "profile/game_profile.h"
#include "runtime/memory/memory.h"
#include "settings/settings.h"
#include "tests/gpu/texpack/texpack_support.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

namespace fs = std::filesystem;

std::uint64_t test_scene = 0;

TEST(TextureWarmup, EnteredSceneUploadsItsReplacements) {
    set_game_layer({nullptr, [](GameProfile& profile) {
                        profile.scene_key = [](const quorvex::GuestMemory&) { return test_scene; };
                    }});
    texpack_test::TempFolder folder;
    std::string ini = "[options]\nhash = xxh64\n[hashes]\n";
    const char* names[] = {"a.png", "b.png", "c.png"};
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint32_t> texels(64 * 32, 0xff0000ffu + i);
        const auto png = encode_png(reinterpret_cast<const std::uint8_t*>(texels.data()), 64, 32);
        folder.write(names[i],
                     std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
        ini += std::to_string(i + 1) + " = " + names[i] + "\n";
    }
    folder.write("textures.ini", ini);
    settings::current().texture_pack_folder = folder.path().string();

    VulkanRenderer renderer;
    ASSERT_TRUE(test::started(renderer));
    auto& r = renderer.impl();
    ASSERT_TRUE(r.texcache.loaded_pack());
    TexturePack& pack = *r.texcache.loaded_pack();
    pack.enter_scene(5);
    for (const char* name : names)
        pack.remember(*TexturePackTesting::replacement(pack, name, 64, 32));
    pack.enter_scene(6);
    r.texcache.enter_scene(6);

    quorvex::GuestMemory memory{32u << 20};
    test_scene = 5;
    while (r.frames_ring.frame_number() < 10) r.frames_ring.count_frame();
    ASSERT_EQ(r.frames_ring.frame_number(), 10u);
    testing::internal::CaptureStdout();
    r.texcache.prepare_scene(r.tex_images.parts(), memory);
    r.texcache.prepare_scene(r.tex_images.parts(), memory);  // once per frame
    const std::string out = testing::internal::GetCapturedStdout();
#ifdef SKRQ_CASE_WARMUP_DISABLED
    EXPECT_EQ(out, "");
    EXPECT_EQ(r.texcache.replacements().resident_count(), 0u);
#else
    EXPECT_EQ(out.rfind("[texpack-warmup] scene=5 prepared=3/3 upload-MiB=0 elapsed-ms=", 0), 0u)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(r.texcache.replacements().resident_count(), 3u);

    // A scene whose image cannot be decoded in time (the decode budget is held): it waits in
    // the list, which keeps it while queued and drops it once decoded.
    const std::vector<std::uint32_t> texels(64 * 32, 0xff00ff00u);
    const auto png = encode_png(reinterpret_cast<const std::uint8_t*>(texels.data()), 64, 32);
    folder.write("d.png", std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    pack.enter_scene(7);
    auto late = TexturePackTesting::replacement(pack, "d.png", 64, 32);
    pack.remember(*late);
    pack.enter_scene(8);
    TexturePackTesting::add_decoded_bytes(pack, std::int64_t(TexturePack::decode_budget));
    test_scene = 7;
    while (r.frames_ring.frame_number() < 11) r.frames_ring.count_frame();
    ASSERT_EQ(r.frames_ring.frame_number(), 11u);
    testing::internal::CaptureStdout();
    r.texcache.prepare_scene(r.tex_images.parts(), memory);
    const std::string late_out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(late_out.rfind("[texpack-warmup] scene=7 prepared=0/1 upload-MiB=0", 0), 0u)
        << late_out;
    ASSERT_EQ(r.texcache.waiting_replacements().size(), 1u);
    EXPECT_EQ(r.texcache.waiting_replacements()[0], late);
    EXPECT_EQ(r.texcache.prune_waiting_replacements(), 0u);
    TexturePackTesting::add_decoded_bytes(pack, -std::int64_t(TexturePack::decode_budget));
    ASSERT_TRUE(
        texpack_test::eventually([&] { return late->state.load() == DecodeState::decoded; }));
    EXPECT_EQ(r.texcache.prune_waiting_replacements(), 1u);
    EXPECT_TRUE(r.texcache.waiting_replacements().empty());
    EXPECT_EQ(late->state.load(), DecodeState::idle);  // its texels went back to the pack
#endif
    renderer.shutdown();
    settings::current().texture_pack_folder.clear();
}

}  // namespace
}  // namespace varnel::gpu
