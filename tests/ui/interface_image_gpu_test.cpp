// Images in the interface pass: a registered image drawn by an ImGui draw command reaches the
// window with its texels and tint, beside the font's text; the harness fails the case on any
// validation message.

#include <gtest/gtest.h>

#include <imgui.h>

#include <vector>

#include "tests/ui/window_shot.h"

namespace varnel::ui {
namespace {

TEST(InterfaceImage, DrawsRegisteredImagesPerCommand) {
    gpu::VulkanRenderer renderer;
    ASSERT_TRUE(gpu::test::started(renderer));
    EXPECT_EQ(renderer.create_ui_image(4, 4), nullptr);  // no interface pass yet
    ASSERT_TRUE(test::attach_quietly(renderer));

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

    gpu::DecodedImage image;
    ASSERT_TRUE(test::shot_of_frame(
        renderer, "image",
        [&] {
            ImDrawList* list = ImGui::GetForegroundDrawList();
            list->AddText({10, 10}, IM_COL32_WHITE, "Text before");
            list->AddImage(halves, {100, 100}, {300, 200});
            list->AddRectFilled({320, 100}, {420, 200}, IM_COL32(255, 255, 0, 255));
            list->AddImage(blue, {440, 100}, {540, 200}, {0, 0}, {1, 1},
                           IM_COL32(255, 255, 255, 255));
            list->AddText({10, 240}, IM_COL32_WHITE, "Text after");
        },
        image));
    const auto rgb = [&](float x, float y) {
        const std::uint8_t* p = test::texel_under(image, x, y);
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
