// Images in the interface pass: a registered image drawn by an ImGui draw command reaches the
// window with its texels and tint, beside the font's text; the harness fails the case on any
// validation message.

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
#include "ui/layer.h"

namespace varnel::ui {
namespace {

TEST(InterfaceImage, DrawsRegisteredImagesPerCommand) {
    gpu::VulkanRenderer renderer;
    std::string error;
    ::testing::internal::CaptureStdout();
    const bool ok = renderer.initialize(gpu::RendererConfig{}, error);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(renderer.create_ui_image(4, 4), nullptr);  // no interface pass yet
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(Layer::get().attach(renderer));
    ::testing::internal::GetCapturedStdout();

    // Left half red, right half green; a second image solid blue.
    void* halves = renderer.create_ui_image(4, 4);
    void* blue = renderer.create_ui_image(2, 2);
    ASSERT_NE(halves, nullptr);
    ASSERT_NE(blue, nullptr);
    std::vector<std::uint32_t> texels(16);
    for (int i = 0; i < 16; ++i) texels[i] = (i % 4) < 2 ? 0xFF0000FFu : 0xFF00FF00u;
    renderer.update_ui_image(halves, texels.data());
    const std::uint32_t blue_texels[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
    renderer.update_ui_image(blue, blue_texels);

    const std::filesystem::path shot = std::filesystem::temp_directory_path() /
                                       ("image-shot-" + std::to_string(getpid()) + ".png");
    renderer.capture_window(shot.string());
    ::testing::internal::CaptureStdout();
    Layer::get().run(
        [&] {
            ImDrawList* list = ImGui::GetForegroundDrawList();
            list->AddText({10, 10}, IM_COL32_WHITE, "Text before");
            list->AddImage(halves, {100, 100}, {300, 200});
            list->AddRectFilled({320, 100}, {420, 200}, IM_COL32(255, 255, 0, 255));
            list->AddImage(blue, {440, 100}, {540, 200}, {0, 0}, {1, 1},
                           IM_COL32(255, 255, 255, 255));
            list->AddText({10, 240}, IM_COL32_WHITE, "Text after");
            return false;
        },
        false);
    ::testing::internal::GetCapturedStdout();

    std::ifstream in(shot, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(shot);
    gpu::DecodedImage image;
    std::string reason;
    ASSERT_TRUE(gpu::decode_png(bytes, image, reason)) << reason;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const auto rgb = [&](float x, float y) {
        const int px = static_cast<int>(x * image.width / size.x);
        const int py = static_cast<int>(y * image.height / size.y);
        const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(py) * image.width + px) * 4];
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    };
    struct Probe {
        float x, y;
        std::uint32_t colour;
    };
    for (const Probe probe : {Probe{130, 150, 0xFF0000}, Probe{270, 150, 0x00FF00},
                              Probe{370, 150, 0xFFFF00}, Probe{490, 150, 0x0000FF}})
        EXPECT_EQ(rgb(probe.x, probe.y), probe.colour) << probe.x;
    renderer.shutdown();
}

}  // namespace
}  // namespace varnel::ui
