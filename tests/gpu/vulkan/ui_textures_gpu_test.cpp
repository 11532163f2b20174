// Registered interface textures on lavapipe: made by the interface pass (id null until then),
// drawn with AddImage, freed after a retire only once no frame in flight can draw them; the
// harness fails the case on any validation message.

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/renderer.h"
#include "gpu/vulkan/renderer_impl.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"
#include "ui/layer.h"

namespace varnel::gpu {
namespace {

// The fixture attaches the shared interface layer to a fresh renderer for each case. Textures are
// registered through free functions and become real objects only while frames() runs, so each case
// alternates between the two.
class UiTextures : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ::testing::internal::CaptureStdout();
        const bool ok = renderer.initialize(RendererConfig{}, error);
        // The layer is attached only if the renderer started. Both results are checked after the
        // capture has ended, because a fatal assertion returns at once and would leave stdout
        // captured.
        const bool attached = ok && ui::Layer::get().attach(renderer);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << error;
        ASSERT_TRUE(attached);
    }
    void TearDown() override { renderer.shutdown(); }

    // Interface frames, each running `draw` first. Every frame draws something: the interface
    // pass runs only for frames with items.
    void frames(int count, const std::function<void()>& draw = {}) {
        // The callback returns whether another frame should follow: a count of 3 gives true, true,
        // false, and `draw` runs three times.
        int left = count;
        ::testing::internal::CaptureStdout();
        ui::Layer::get().run(
            [&] {
                // The small rectangle sits away from the places where the cases read pixels.
                ImGui::GetForegroundDrawList()->AddRectFilled({600, 10}, {602, 12}, ~0u);
                if (draw) draw();
                return --left > 0;
            },
            false);
        ::testing::internal::GetCapturedStdout();
    }

    VulkanRenderer renderer;
};

TEST_F(UiTextures, ARegisteredImageShowsOnceMade) {
    // Left half red, right half green.
    std::vector<std::uint32_t> texels(16);
    // i % 4 is the column, so columns 0 and 1 are red and 2 and 3 green. Red is the low byte of
    // each word.
    for (int i = 0; i < 16; ++i) texels[i] = (i % 4) < 2 ? 0xFF0000FFu : 0xFF00FF00u;
    const std::uint64_t texture = register_ui_texture(4, 4, texels);
    ASSERT_NE(texture, 0u);
    // Registering only queues the image. Until an interface frame has run there is no id to draw
    // with.
    EXPECT_EQ(ui_texture_id(texture), nullptr);
    EXPECT_EQ(ui_texture_status(texture), UiTextureStatus::pending);
    frames(1);
    void* id = ui_texture_id(texture);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(ui_texture_status(texture), UiTextureStatus::ready);

    // The process id keeps cases that run in parallel from writing to the same file.
    const std::filesystem::path shot = std::filesystem::temp_directory_path() /
                                       ("ui-texture-shot-" + std::to_string(getpid()) + ".png");
    // The capture is requested before the frame it should show, and finish_captures must run
    // before the file is opened.
    renderer.capture_window(shot.string());
    frames(1, [&] { ImGui::GetForegroundDrawList()->AddImage(id, {100, 100}, {300, 200}); });
    renderer.finish_captures();
    std::ifstream in(shot, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(shot);
    DecodedImage image;
    std::string reason;
    ASSERT_TRUE(decode_png(bytes, image, reason)) << reason;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    // The image may have more pixels than the interface has units, so positions are scaled: at
    // twice the size, x 130 is read at pixel 260.
    const auto rgb = [&](float x, float y) {
        const int px = static_cast<int>(x * image.width / size.x);
        const int py = static_cast<int>(y * image.height / size.y);
        const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(py) * image.width + px) * 4];
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    };
    // The 4 columns are stretched over x 100 to 300, 50 units each. 130 falls in the first and 270
    // in the last, well away from the edge at 200 where filtering can mix the colours.
    EXPECT_EQ(rgb(130, 150), 0xFF0000u);
    EXPECT_EQ(rgb(270, 150), 0x00FF00u);
    retire_ui_texture(texture);
}

TEST_F(UiTextures, ARetiredTextureOutlivesTheFramesThatDrawIt) {
    const std::uint64_t texture = register_ui_texture(2, 2, std::vector<std::uint32_t>(4, ~0u));
    frames(1);
    void* id = ui_texture_id(texture);
    ASSERT_NE(id, nullptr);
    // Drawn and retired in the same frame: that frame still binds it.
    frames(1, [&] {
        ImGui::GetForegroundDrawList()->AddImage(id, {0, 0}, {50, 50});
        retire_ui_texture(texture);
    });
    // Retiring takes the id away at once, so no later frame can pick it up, while the object
    // itself lives on for the frame just submitted.
    EXPECT_EQ(ui_texture_id(texture), nullptr);
    EXPECT_NE(ui_texture_status(texture), UiTextureStatus::destroyed);
    // Freed once its fence signals, which a busy machine may take many frames to do.
    test::keep_until([&] { return ui_texture_status(texture) == UiTextureStatus::destroyed; },
                     [&] { frames(1); });
    EXPECT_EQ(ui_texture_status(texture), UiTextureStatus::destroyed);
}

TEST_F(UiTextures, RegisterAndRetireCyclesLeaveNoObjects) {
    // One frame runs before the count is taken, so objects the interface makes on its first frame
    // are part of the baseline.
    frames(1);
    const std::int64_t before = renderer.impl().gui.texture_objects();
    for (int cycle = 0; cycle < 100; ++cycle) {
        const std::uint64_t texture = register_ui_texture(8, 8, std::vector<std::uint32_t>(64, 0));
        frames(1);
        void* id = ui_texture_id(texture);
        ASSERT_NE(id, nullptr) << cycle;
        // Each texture is drawn and retired in the same frame, so every cycle leaves one that
        // cannot be freed immediately.
        frames(1, [&] {
            ImGui::GetForegroundDrawList()->AddImage(id, {0, 0}, {8, 8});
            retire_ui_texture(texture);
        });
    }
    // The last textures are still waiting for their frames when the loop ends. More frames are run
    // until the count is back at the baseline, since freeing happens as frames go by.
    test::keep_until([&] { return renderer.impl().gui.texture_objects() == before; },
                     [&] { frames(1); });
    EXPECT_EQ(renderer.impl().gui.texture_objects(), before);
}

TEST_F(UiTextures, NewTexelsReachTheWindow) {
    const std::uint64_t texture = register_ui_texture(1, 1, {0xFF0000FFu});
    // The red image is made first, so the update has to replace the contents of an existing
    // texture and not just those of a queued one.
    frames(1);
    update_ui_texture(texture, {0xFFFF0000u});
    const std::filesystem::path shot = std::filesystem::temp_directory_path() /
                                       ("ui-texture-new-" + std::to_string(getpid()) + ".png");
    frames(1);
    renderer.capture_window(shot.string());
    // The id is asked for after the update, so the case does not rely on the earlier one staying
    // the same.
    void* id = ui_texture_id(texture);
    frames(1, [&] { ImGui::GetForegroundDrawList()->AddImage(id, {100, 100}, {200, 200}); });
    renderer.finish_captures();
    std::ifstream in(shot, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(shot);
    DecodedImage image;
    std::string reason;
    ASSERT_TRUE(decode_png(bytes, image, reason)) << reason;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    // 150 is the middle of the drawn square, which runs from 100 to 200 on both axes.
    const int px = static_cast<int>(150 * image.width / size.x);
    const int py = static_cast<int>(150 * image.height / size.y);
    const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(py) * image.width + px) * 4];
    // 0xFFFF0000 has its blue in the third byte, so the new texel reads as 0x0000FF here. The old
    // one would read as 0xFF0000.
    EXPECT_EQ(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2], 0x0000FFu);
    retire_ui_texture(texture);
}

}  // namespace
}  // namespace varnel::gpu
