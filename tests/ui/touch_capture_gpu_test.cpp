// The touch controls drawn through the interface pass and captured from the window: a held START
// shows brighter than the SELECT beside it.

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
#include "input/touch_controls.h"
#include "ui/layer.h"
#include "ui/touch_drawing.h"

namespace varnel::ui {
namespace {

TEST(TouchCapture, HeldStartIsBrighterThanSelect) {
    gpu::VulkanRenderer renderer;
    std::string error;
    ::testing::internal::CaptureStdout();
    const bool ok = renderer.initialize(gpu::RendererConfig{}, error);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << error;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(Layer::get().attach(renderer));
    ::testing::internal::GetCapturedStdout();

    const std::filesystem::path shot = std::filesystem::temp_directory_path() /
                                       ("touch-shot-" + std::to_string(getpid()) + ".png");
    renderer.capture_window(shot.string());
    input::touch::Controls controls;
    ::testing::internal::CaptureStdout();
    Layer::get().run(
        [&] {
            const ImVec2 size = ImGui::GetIO().DisplaySize;
            controls.layout = input::touch::make_layout(size.x, size.y, {}, 1.0f, true);
            const auto& start =
                controls.layout.circles[static_cast<int>(input::touch::Control::start)];
            controls.finger_down(1, {start.x, start.y});
            draw_touch_controls(controls, 1.0f);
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
    const auto brightness = [&](input::touch::Control c) {
        const auto& circle = controls.layout.circles[static_cast<int>(c)];
        // Just off the centre, clear of the label's strokes.
        const int x = static_cast<int>((circle.x + 0.6f * circle.radius) * image.width / size.x);
        const int y = static_cast<int>(circle.y * image.height / size.y);
        const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
        return p[0] + p[1] + p[2];
    };
    EXPECT_GT(brightness(input::touch::Control::start),
              brightness(input::touch::Control::select) + 60);
    renderer.shutdown();
}

}  // namespace
}  // namespace varnel::ui
