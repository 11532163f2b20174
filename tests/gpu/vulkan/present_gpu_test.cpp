// Presentation on lavapipe: what the window shows is read back through the renderer's own window
// capture (the swapchain image after the interface pass) and compared at sample points.
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/perf.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

constexpr std::uint32_t vram = 0x04000000;
constexpr std::uint32_t clear_rgb = 0x13'0E'09;  // (9, 14, 19)

// The colour of the 8 x 8 block (bx, by) of the test frame, red in the lowest byte.
std::uint32_t block_color(std::uint32_t bx, std::uint32_t by) {
    return 0xFF000000u | ((bx * 37 + 20) & 0xFF) | (((by * 53 + 10) & 0xFF) << 8) |
           ((((bx + by) * 17 + 30) & 0xFF) << 16);
}

std::vector<std::uint32_t> block_frame() {
    std::vector<std::uint32_t> pixels(512 * 272);
    for (std::uint32_t y = 0; y < 272; ++y)
        for (std::uint32_t x = 0; x < 480; ++x) pixels[y * 512 + x] = block_color(x / 8, y / 8);
    return pixels;
}

struct Shot {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::string out;
    std::uint32_t rgb(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 4;
        return rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16;
    }
};

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 2) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x", v);
    return text;
}

class Present : public ::testing::Test {
protected:
    using Impl = VulkanRenderer::Impl;

    void SetUp() override {
        bool ok = false;
        std::string error;
        test::initialize_captured(renderer, ok, error);
        ASSERT_TRUE(ok) << error;
    }
    void TearDown() override { renderer.shutdown(); }

    Impl& r() { return renderer.impl(); }

    // Runs one present with a window capture pending and decodes what it wrote.
    template <typename F>
    Shot shot(F&& present) {
        const std::string path = (test::data_dir() / "present-shot.png").string();
        std::filesystem::remove(path);
        renderer.capture_window(path);
        Shot s;
        ::testing::internal::CaptureStdout();
        present();
        s.out = ::testing::internal::GetCapturedStdout();
        DecodedImage image;
        std::string reason;
        const auto bytes = test::read_bytes(path);
        if (!decode_png(bytes, image, reason)) {
            ADD_FAILURE() << "no capture: " << reason << "\n" << s.out;
            return s;
        }
        s.width = image.width;
        s.height = image.height;
        s.rgba = std::move(image.rgba);
        return s;
    }

    void resize(int w, int h) {
        SDL_SetWindowSize(renderer.window(), w, h);
        SDL_PumpEvents();
        r().recreate_swapchain_flag = true;
    }

    VulkanRenderer renderer;
};

TEST_F(Present, TheBlockFrameFillsTheWindowAndAnEmptyWindowShowsTheClearColour) {
    const auto frame = block_frame();
    renderer.upload_frame(vram, frame.data(), 480, 272, 512);
    bool presented = false;
    const Shot s = shot([&] { presented = renderer.present(vram); });
    EXPECT_TRUE(presented);
    ASSERT_EQ(s.width, 960u);
    ASSERT_EQ(s.height, 544u);
    EXPECT_NE(s.out.find("[render] window 960x544 -> "), std::string::npos) << s.out;
    for (std::uint32_t by = 0; by < 34; by += 3)
        for (std::uint32_t bx = 0; bx < 60; bx += 7)
            EXPECT_TRUE(near(s.rgb(bx * 16 + 8, by * 16 + 8), block_color(bx, by) & 0xFFFFFF))
                << bx << "," << by << ": " << hex(s.rgb(bx * 16 + 8, by * 16 + 8));

    bool ok = false;
    std::string error;
    renderer.shutdown();
    test::initialize_captured(renderer, ok, error);
    ASSERT_TRUE(ok);
    const std::uint64_t before = renderer.frames_presented();
    const Shot e = shot([&] { presented = renderer.present(vram + 0x88000); });
    EXPECT_TRUE(presented);
    EXPECT_EQ(renderer.frames_presented(), before + 1);
    ASSERT_EQ(e.width, 960u);
    for (auto [x, y] : {std::pair{0u, 0u}, {480u, 272u}, {959u, 543u}})
        EXPECT_EQ(e.rgb(x, y), clear_rgb) << hex(e.rgb(x, y));
}

// Draw data holding one filled rectangle, made on the interface context.
ImDrawData* rectangle_ui(VulkanRenderer& renderer, ImVec2 from, ImVec2 to, ImU32 color) {
    renderer.begin_ui_frame();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(960, 544);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::GetForegroundDrawList()->AddRectFilled(from, to, color);
    ImGui::Render();
    return ImGui::GetDrawData();
}

TEST_F(Present, InterfaceDrawDataShowsOverTheGameOrTheClearColourAndNeedsTheBackEnd) {
    ImGui::CreateContext();
    ImGui::GetIO().Fonts->Build();
    const auto frame = block_frame();
    renderer.upload_frame(vram, frame.data(), 480, 272, 512);
    const ImU32 magenta = IM_COL32(250, 0, 250, 255);

    // Without the back end the draw data is dropped.
    renderer.set_ui_draw_data(rectangle_ui(renderer, {100, 100}, {200, 150}, magenta));
    Shot s = shot([&] { renderer.present(vram); });
    ASSERT_EQ(s.width, 960u);
    EXPECT_TRUE(near(s.rgb(150, 120), block_color(150 / 16, 120 / 16) & 0xFFFFFF));
    EXPECT_EQ(r().ui_draw_data, nullptr);

    std::string error;
    ASSERT_TRUE(renderer.initialize_ui(error)) << error;
    renderer.set_ui_draw_data(rectangle_ui(renderer, {100, 100}, {200, 150}, magenta));
    s = shot([&] { renderer.present(vram); });
    ASSERT_EQ(s.width, 960u);
    EXPECT_TRUE(near(s.rgb(150, 120), 0xFA00FA)) << hex(s.rgb(150, 120));
    EXPECT_TRUE(near(s.rgb(300, 120), block_color(300 / 16, 120 / 16) & 0xFFFFFF));

    renderer.set_ui_draw_data(rectangle_ui(renderer, {100, 100}, {200, 150}, magenta));
    s = shot([&] { renderer.present_ui(false); });
    ASSERT_EQ(s.width, 960u);
    EXPECT_TRUE(near(s.rgb(150, 120), 0xFA00FA)) << hex(s.rgb(150, 120));
    EXPECT_EQ(s.rgb(300, 120), clear_rgb) << hex(s.rgb(300, 120));

    renderer.set_ui_draw_data(rectangle_ui(renderer, {100, 100}, {200, 150}, magenta));
    s = shot([&] { renderer.present_ui(true); });
    ASSERT_EQ(s.width, 960u);
    EXPECT_TRUE(near(s.rgb(150, 120), 0xFA00FA));
    EXPECT_TRUE(near(s.rgb(300, 120), block_color(300 / 16, 120 / 16) & 0xFFFFFF));
    renderer.shutdown();
    ImGui::DestroyContext();
}

}  // namespace
}  // namespace varnel::gpu
