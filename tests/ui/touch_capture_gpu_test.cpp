// The touch controls drawn through the interface pass and captured from the window: a held START
// shows brighter than the SELECT beside it.

#include <gtest/gtest.h>

#include <imgui.h>

#include "input/touch_controls.h"
#include "tests/ui/window_shot.h"
#include "ui/touch_drawing.h"

namespace varnel::ui {
namespace {

TEST(TouchCapture, HeldStartIsBrighterThanSelect) {
    gpu::VulkanRenderer renderer;
    ASSERT_TRUE(gpu::test::started(renderer));
    ASSERT_TRUE(test::attach_quietly(renderer));

    input::touch::Controls controls;
    gpu::DecodedImage image;
    ASSERT_TRUE(test::shot_of_frame(
        renderer, "touch",
        [&] {
            const ImVec2 size = ImGui::GetIO().DisplaySize;
            controls.layout = input::touch::make_layout(size.x, size.y, {}, 1.0f, true);
            const auto& start =
                controls.layout.circles[static_cast<int>(input::touch::Control::start)];
            controls.finger_down(1, {start.x, start.y});
            draw_touch_controls(controls, 1.0f);
        },
        image));
    const auto brightness = [&](input::touch::Control c) {
        const auto& circle = controls.layout.circles[static_cast<int>(c)];
        // Just off the centre, clear of the label's strokes.
        const std::uint8_t* p = test::texel_under(image, circle.x + 0.6f * circle.radius, circle.y);
        return p[0] + p[1] + p[2];
    };
    EXPECT_GT(brightness(input::touch::Control::start),
              brightness(input::touch::Control::select) + 60);
    renderer.shutdown();
}

}  // namespace
}  // namespace varnel::ui
