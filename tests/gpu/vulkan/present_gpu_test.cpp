// Presentation on lavapipe: what the window shows is read back through the renderer's own window
// capture (the swapchain image after the interface pass) and compared at sample points.
#include <SDL.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/perf.h"
#include "runtime/memory/memory.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

// Starts the renderer on a Vulkan device for each test and checks what reaches the window. A test
// uploads a guest frame or picks a target that was never drawn; shot() then asks for a window
// capture, runs one present, waits for the file and decodes it, so that single pixels can be
// compared. State that no pixel shows, such as held images, the upload batch or the overlay
// cameras, is read from the renderer's Impl. The capture must be requested before the present it
// records and finished before its file is read. Guest frames are 480 x 272 with a stride of 512,
// and the first window is 960 x 544, two window pixels to a guest pixel.
constexpr std::uint32_t vram = 0x04000000;
constexpr std::uint32_t clear_rgb = 0x13'0E'09;  // (9, 14, 19)

// The colour of the 8 x 8 block (bx, by) of the test frame, red in the lowest byte.
std::uint32_t block_color(std::uint32_t bx, std::uint32_t by) {
    // Block (2, 2) is red 94, green 116, blue 98. The masks wrap larger values, so block column 59
    // has red 2203 & 0xFF = 155. Neighbours in a row differ by 37 in red, or by 219 across a wrap,
    // far more than the tolerance of near(), so a picture shifted by one block is noticed.
    return 0xFF000000u | ((bx * 37 + 20) & 0xFF) | (((by * 53 + 10) & 0xFF) << 8) |
           ((((bx + by) * 17 + 30) & 0xFF) << 16);
}

std::vector<std::uint32_t> block_frame() {
    // The 32 columns past 480 stay 0; a reader that took the stride for the width would bring them
    // into the picture.
    std::vector<std::uint32_t> pixels(512 * 272);
    for (std::uint32_t y = 0; y < 272; ++y)
        for (std::uint32_t x = 0; x < 480; ++x) pixels[y * 512 + x] = block_color(x / 8, y / 8);
    return pixels;
}

struct Shot {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::string out;
    // Alpha is dropped and red stays in the lowest byte, so the result compares directly with
    // block_color(...) & 0xFFFFFF. The index is not checked against the size.
    std::uint32_t rgb(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 4;
        return rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16;
    }
};

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 2) {
    // Each channel is compared on its own; a difference of the whole numbers would weigh blue far
    // above red.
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

    // A failed assertion here skips the test body, but TearDown still runs, so shutdown is also
    // called on a renderer that did not start.
    void SetUp() override { ASSERT_TRUE(test::started(renderer)); }
    void TearDown() override { renderer.shutdown(); }

    Impl& r() { return renderer.impl(); }

    // Runs one present with a window capture pending and decodes what it wrote.
    template <typename F>
    Shot shot(F&& present) {
        const std::string path = (test::data_dir() / "present-shot.png").string();
        // Removes the file of an earlier shot, which could otherwise be decoded as the result of
        // this one.
        std::filesystem::remove(path);
        renderer.capture_window(path);
        Shot s;
        ::testing::internal::CaptureStdout();
        present();
        // The file is written on another thread, so it is complete only after this call. The line
        // that reports it has to be printed before the output is collected.
        renderer.finish_captures();
        s.out = ::testing::internal::GetCapturedStdout();
        DecodedImage image;
        std::string reason;
        const auto bytes = test::read_bytes(path);
        if (!decode_png(bytes, image, reason)) {
            // The shot returned here has width 0 and no pixels, which is why the tests check the
            // width before they sample.
            ADD_FAILURE() << "no capture: " << reason << "\n" << s.out;
            return s;
        }
        s.width = image.width;
        s.height = image.height;
        s.rgba = std::move(image.rgba);
        return s;
    }

    // Resizes the window and presents until the swapchain has the new size; the output of
    // those presents.
    std::string resize(std::uint32_t w, std::uint32_t h) {
        // The new size arrives as a window event and the swapchain follows in a present, so both
        // are repeated until it matches. GoogleTest allows one capture of standard output at a
        // time, so this must not be called from inside shot().
        SDL_SetWindowSize(renderer.window(), int(w), int(h));
        std::string out;
        const auto resized = [&] { return r().present_state.swapchain_extent() == Extent{w, h}; };
        test::keep_until(resized, [&] {
            SDL_Delay(5);
            ::testing::internal::CaptureStdout();
            renderer.pump_events();
            renderer.present(0);
            out += ::testing::internal::GetCapturedStdout();
        });
        EXPECT_EQ(r().present_state.swapchain_extent(), (Extent{w, h})) << out;
        return out;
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
    // Each guest block covers 16 x 16 window pixels. The samples sit 8 pixels in, at the centre,
    // where filtering does not mix in a neighbour.
    for (std::uint32_t by = 0; by < 34; by += 3)
        for (std::uint32_t bx = 0; bx < 60; bx += 7)
            EXPECT_TRUE(near(s.rgb(bx * 16 + 8, by * 16 + 8), block_color(bx, by) & 0xFFFFFF))
                << bx << "," << by << ": " << hex(s.rgb(bx * 16 + 8, by * 16 + 8));

    // Starting over on the same object makes sure that no picture of the first half is left to be
    // shown.
    renderer.shutdown();
    ASSERT_TRUE(test::started(renderer));
    std::string error;
    const std::uint64_t before = renderer.frames_presented();
    // A target that exists but was never drawn into shows nothing either.
    ASSERT_NE(r().fbs.target_for(r().core, r().bufs, r().frames_ring.frame_number(), vram + 0x88000,
                                 error),
              nullptr);
    const Shot e = shot([&] { presented = renderer.present(vram + 0x88000); });
    EXPECT_TRUE(presented);
    // A present without a picture still counts as a presented frame.
    EXPECT_EQ(renderer.frames_presented(), before + 1);
    ASSERT_EQ(e.width, 960u);
    for (auto [x, y] : {std::pair{0u, 0u}, {480u, 272u}, {959u, 543u}})
        EXPECT_EQ(e.rgb(x, y), clear_rgb) << hex(e.rgb(x, y));
}

// Draw data holding one filled rectangle, made on the interface context.
ImDrawData* rectangle_ui(VulkanRenderer& renderer, ImVec2 from, ImVec2 to, ImU32 color) {
    // The returned draw data belongs to ImGui and lasts until the next NewFrame, so it has to be
    // presented before this function is called again.
    renderer.begin_ui_frame();
    ImGuiIO& io = ImGui::GetIO();
    // The display size equals the first window size, so the rectangle's coordinates are window
    // pixels.
    io.DisplaySize = ImVec2(960, 544);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::GetForegroundDrawList()->AddRectFilled(from, to, color);
    ImGui::Render();
    return ImGui::GetDrawData();
}

TEST_F(Present, InterfaceDrawDataShowsOverTheGameOrTheClearColourAndNeedsTheBackEnd) {
    ImGui::CreateContext();
    // NewFrame needs a built font atlas, and no back end has made one yet.
    ImGui::GetIO().Fonts->Build();
    const auto frame = block_frame();
    renderer.upload_frame(vram, frame.data(), 480, 272, 512);
    const ImU32 magenta = IM_COL32(250, 0, 250, 255);

    // Without the back end the draw data is dropped.
    renderer.set_ui_draw_data(rectangle_ui(renderer, {100, 100}, {200, 150}, magenta));
    Shot s = shot([&] { renderer.present(vram); });
    ASSERT_EQ(s.width, 960u);
    EXPECT_TRUE(near(s.rgb(150, 120), block_color(150 / 16, 120 / 16) & 0xFFFFFF));
    // The pointer must be gone after the present, because the next interface frame makes its data
    // invalid.
    EXPECT_EQ(r().gui.draw_data(), nullptr);

    std::string error;
    ASSERT_TRUE(renderer.initialize_ui(error)) << error;
    renderer.set_ui_draw_data(rectangle_ui(renderer, {100, 100}, {200, 150}, magenta));
    s = shot([&] { renderer.present(vram); });
    ASSERT_EQ(s.width, 960u);
    EXPECT_TRUE(near(s.rgb(150, 120), 0xFA00FA)) << hex(s.rgb(150, 120));
    EXPECT_TRUE(near(s.rgb(300, 120), block_color(300 / 16, 120 / 16) & 0xFFFFFF));

    renderer.set_ui_draw_data(rectangle_ui(renderer, {100, 100}, {200, 150}, magenta));
    // Without the game picture the clear colour surrounds the rectangle; with true, further down,
    // the blocks are back around it without a new upload.
    s = shot([&] { renderer.present_ui(false); });
    ASSERT_EQ(s.width, 960u);
    EXPECT_TRUE(near(s.rgb(150, 120), 0xFA00FA)) << hex(s.rgb(150, 120));
    EXPECT_EQ(s.rgb(300, 120), clear_rgb) << hex(s.rgb(300, 120));

    renderer.set_ui_draw_data(rectangle_ui(renderer, {100, 100}, {200, 150}, magenta));
    s = shot([&] { renderer.present_ui(true); });
    ASSERT_EQ(s.width, 960u);
    EXPECT_TRUE(near(s.rgb(150, 120), 0xFA00FA));
    EXPECT_TRUE(near(s.rgb(300, 120), block_color(300 / 16, 120 / 16) & 0xFFFFFF));
    // The interface back end still uses the ImGui context, so the renderer goes first. TearDown
    // then shuts it down a second time, which has to be harmless.
    renderer.shutdown();
    ImGui::DestroyContext();
}

TEST_F(Present, AWiderWindowLetterboxesOrStretchesAndSharpScalingKeepsPixelEdgesHard) {
    const auto frame = block_frame();
    renderer.upload_frame(vram, frame.data(), 480, 272, 512);
    // Only the width changes: 544 rows need 544 * 480 / 272 = 960 columns, which leaves a bar of
    // 160 on each side.
    const std::string out = resize(1280, 544);
    EXPECT_NE(out.find("[render] swapchain 1280x544, "), std::string::npos) << out;

    renderer.upload_frame(vram, frame.data(), 480, 272, 512);
    Shot s = shot([&] { renderer.present(vram); });
    ASSERT_EQ(s.width, 1280u);
    ASSERT_EQ(s.height, 544u);
    // The picture covers columns 160 to 1119. The samples lie on both sides of each edge, so an
    // error of one pixel shows. The bars are black and not the clear colour.
    for (std::uint32_t y : {8u, 280u, 536u}) {
        EXPECT_EQ(s.rgb(0, y), 0u);
        EXPECT_EQ(s.rgb(159, y), 0u) << hex(s.rgb(159, y));
        EXPECT_TRUE(near(s.rgb(160, y), block_color(0, y / 16) & 0xFFFFFF))
            << y << ": " << hex(s.rgb(160, y)) << " " << hex(block_color(0, y / 16));
        EXPECT_TRUE(near(s.rgb(1119, y), block_color(59, y / 16) & 0xFFFFFF))
            << y << ": " << hex(s.rgb(1119, y)) << " " << hex(block_color(59, y / 16));
        EXPECT_EQ(s.rgb(1120, y), 0u) << hex(s.rgb(1120, y));
        EXPECT_EQ(s.rgb(1279, y), 0u);
    }

    renderer.set_aspect(settings::Aspect::stretch);
    renderer.upload_frame(vram, frame.data(), 480, 272, 512);
    s = shot([&] { renderer.present(vram); });
    ASSERT_EQ(s.width, 1280u);
    for (std::uint32_t bx : {0u, 1u, 30u, 59u}) {
        // The centre of the block in guest pixels, scaled to the window: block 30 gives 244 * 1280
        // / 480 = 650. The height is unchanged, so a block is still 16 rows high.
        const std::uint32_t x = (bx * 8 + 4) * 1280 / 480;
        EXPECT_TRUE(near(s.rgb(x, 200), block_color(bx, 200 / 16) & 0xFFFFFF))
            << bx << ": " << hex(s.rgb(x, 200));
    }

    // A one-pixel checker at one target pixel per guest pixel, shown twice as large.
    resize(960, 544);
    renderer.set_aspect(settings::Aspect::original);
    // At scale 1 a target pixel is a guest pixel, so the enlargement to 960 x 544 happens in the
    // present, where the sharp setting takes effect.
    renderer.set_internal_scale(1);
    ASSERT_EQ(renderer.target_size(), (std::pair<std::uint32_t, std::uint32_t>{480, 272}));
    std::vector<std::uint32_t> checker(512 * 272);
    for (std::uint32_t y = 0; y < 272; ++y)
        for (std::uint32_t x = 0; x < 480; ++x)
            checker[y * 512 + x] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
    for (bool sharp : {false, true}) {
        renderer.set_sharp_screen(sharp);
        renderer.upload_frame(vram, checker.data(), 480, 272, 512);
        s = shot([&] { renderer.present(vram); });
        ASSERT_EQ(s.width, 960u);
        int hard = 0;
        for (std::uint32_t y = 100; y < 120; ++y)
            for (std::uint32_t x = 200; x < 240; ++x) {
                const std::uint32_t v = s.rgb(x, y);
                // Counts the pixels that are still pure black or white. Sharp scaling must keep
                // all 20 * 40 of them; smooth scaling blends each with neighbours of the opposite
                // colour, so fewer than a quarter may remain.
                hard += v == 0 || v == 0xFFFFFF;
            }
        if (sharp)
            EXPECT_EQ(hard, 20 * 40);
        else
            EXPECT_LT(hard, 20 * 40 / 4);
    }
}

std::vector<std::uint32_t> overlay_pixels() {
    std::vector<std::uint32_t> pixels(std::size_t(perf::overlay_width) * perf::overlay_height);
    perf::draw_overlay(pixels.data());
    return pixels;
}

TEST_F(Present, ThePerformanceOverlayScalesWithTheWindowAndNeedsRoom) {
    // Without the overlay's image nothing would be drawn, and the narrow case would pass for the
    // wrong reason.
    ASSERT_TRUE(r().hud_image.available());
    renderer.set_perf_overlay(true);
    struct Case {
        std::uint32_t width, height, scale;
    };
    // Scale 0 stands for a window with no room: the overlay needs its 196 columns and a margin of
    // 4, and 190 are too few.
    for (const Case c : {Case{960, 544, 1}, Case{1280, 720, 2}, Case{190, 544, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        resize(c.width, c.height);
        const Shot s = shot([&] { renderer.present(vram + 0x88000); });
        ASSERT_EQ(s.width, c.width);
        // Drawn after the shot from the same statistics, so nothing may count a present or end a
        // frame in between.
        const auto expected = overlay_pixels();
        if (c.scale == 0) {
            int other = 0;
            for (std::uint32_t y = 0; y < 80; ++y)
                for (std::uint32_t x = 0; x < c.width; ++x) other += s.rgb(x, y) != clear_rgb;
            EXPECT_EQ(other, 0);
            continue;
        }
        const std::uint32_t k = c.scale;
        int wrong = 0;
        // The picture is 196 x 72 and starts 4 pixels from the top left corner, all multiplied by
        // the scale. Each overlay pixel becomes a k x k square: at scale 2, column 5 of the window
        // picture reads column 2 of the original.
        for (std::uint32_t y = 0; y < 72 * k; ++y)
            for (std::uint32_t x = 0; x < 196 * k; ++x)
                wrong +=
                    s.rgb(4 * k + x, 4 * k + y) != (expected[(y / k) * 196 + x / k] & 0xFFFFFF);
        EXPECT_EQ(wrong, 0);
        // The rows just above and below the overlay and the column to its right must still be
        // clear. At scale 2 these are rows 7 and 152 and column 400.
        for (std::uint32_t i = 0; i < 200 * k; ++i) {
            EXPECT_EQ(s.rgb(i, 4 * k - 1), clear_rgb);
            EXPECT_EQ(s.rgb(i, 76 * k), clear_rgb);
        }
        for (std::uint32_t i = 0; i < 76 * k; ++i) EXPECT_EQ(s.rgb(200 * k, i), clear_rgb);
    }
}

TEST_F(Present, FastForwardPresentsAtMostEveryThirtyThreeMilliseconds) {
    std::int64_t now = 5'000'000'000;
    // The clock refers to a local variable, so it is put back before the test returns.
    perf::set_clock([&] { return now; });
    const auto frame = block_frame();
    renderer.upload_frame(vram, frame.data(), 480, 272, 512);
    renderer.set_fast_forward(true);
    // The first present in fast-forward goes through, and the interval is counted from it.
    EXPECT_TRUE(renderer.present(vram));
    const std::uint64_t before = renderer.frames_presented();

    const std::string path = (test::data_dir() / "fast.png").string();
    std::filesystem::remove(path);
    renderer.capture_window(path);
    ImDrawData dropped;
    renderer.set_ui_draw_data(&dropped);
    // One millisecond short of the interval. The present is skipped and answers false, yet it
    // counts as presented, drops the interface data and opens no frame on the ring. The capture
    // stays pending.
    now += 32'000'000;
    EXPECT_FALSE(renderer.present(vram));
    EXPECT_EQ(renderer.frames_presented(), before + 1);
    EXPECT_EQ(r().gui.draw_data(), nullptr);
    EXPECT_FALSE(r().frames_ring.in_frame());
    EXPECT_FALSE(std::filesystem::exists(path));

    // Exactly 33 ms since the last real present, which is enough. The capture asked for before the
    // skipped present is written now.
    now += 1'000'000;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(renderer.present(vram));
    renderer.finish_captures();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(renderer.frames_presented(), before + 2);
    EXPECT_TRUE(std::filesystem::exists(path));
    renderer.set_fast_forward(false);
    perf::set_clock({});
}

TEST_F(Present, AHeldFrameStaysWhileTheTargetChanges) {
    // Nothing shown yet, then a target that was never drawn: nothing to hold.
    renderer.present(vram);
    renderer.hold_frame(true);
    EXPECT_FALSE(r().present_state.frame_held());
    std::string error;
    ASSERT_NE(r().fbs.target_for(r().core, r().bufs, r().frames_ring.frame_number(), vram, error),
              nullptr);
    // Makes the undrawn target the shown one by hand, so that hold_frame finds a target but no
    // picture in it.
    r().present_state.set_shown_address(vram);
    renderer.hold_frame(true);
    EXPECT_FALSE(r().present_state.frame_held());

    const auto first = block_frame();
    renderer.upload_frame(vram, first.data(), 480, 272, 512);
    renderer.present(vram);
    renderer.hold_frame(true);
    ASSERT_TRUE(r().present_state.frame_held());
    const VkImage held = r().present_state.held_frame().color;
    // Holding again must keep the same image; a new copy could replace the picture that is meant
    // to stay.
    renderer.hold_frame(true);
    EXPECT_EQ(r().present_state.held_frame().color, held);

    const std::vector<std::uint32_t> white(512 * 272, 0xFFFFFFFF);
    renderer.upload_frame(vram, white.data(), 480, 272, 512);
    Shot s = shot([&] { renderer.present(vram); });
    ASSERT_EQ(s.width, 960u);
    // Window pixel (40, 40) lies in block (2, 2). White was uploaded to the same address, so the
    // old colour shows that the picture comes from the held copy and not from the target.
    EXPECT_TRUE(near(s.rgb(40, 40), block_color(2, 2) & 0xFFFFFF)) << hex(s.rgb(40, 40));

    renderer.hold_frame(false);
    EXPECT_FALSE(r().present_state.frame_held());
    // Letting go also gives up the image, and the next present reads the live target again.
    EXPECT_EQ(r().present_state.held_frame().color, VK_NULL_HANDLE);
    renderer.upload_frame(vram, white.data(), 480, 272, 512);
    s = shot([&] { renderer.present(vram); });
    EXPECT_EQ(s.rgb(40, 40), 0xFFFFFFu);
}

// A forced resize (a new internal scale) while a frame is held lets the picture go: it has the
// old size, and the live targets of the new size are shown again.
TEST_F(Present, AResizeReleasesTheHeldFrame) {
    const auto first = block_frame();
    renderer.upload_frame(vram, first.data(), 480, 272, 512);
    renderer.present(vram);
    renderer.hold_frame(true);
    ASSERT_TRUE(r().present_state.frame_held());

    ::testing::internal::CaptureStdout();
    // The held picture was made at twice the guest size, 960 x 544, and the targets become 480 x
    // 272.
    renderer.set_internal_scale(1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[render] internal resolution 480x272"), std::string::npos) << out;
    EXPECT_FALSE(r().present_state.frame_held());
    EXPECT_EQ(r().present_state.held_frame().color, VK_NULL_HANDLE);

    const std::vector<std::uint32_t> white(512 * 272, 0xFFFFFFFF);
    renderer.upload_frame(vram, white.data(), 480, 272, 512);
    const Shot s = shot([&] { renderer.present(vram); });
    EXPECT_EQ(s.rgb(40, 40), 0xFFFFFFu) << hex(s.rgb(40, 40));
    renderer.set_internal_scale(2);
}

TEST_F(Present, TextureUploadsGoFirstInTheFrameSubmission) {
    auto& impl = r();
    impl.begin_frame();
    std::array<VkCommandBuffer, 2> batch{};
    // Nothing has been uploaded yet, so the batch holds the frame's own commands and nothing else.
    EXPECT_EQ(impl.texcache.frame_batch(impl.core, impl.tex_images.parts(),
                                        impl.frames_ring.commands(), batch),
              1u);
    EXPECT_EQ(batch[0], impl.frames_ring.commands());

    Impl::Texture texture = impl.tex_images.create_image(4, 4);
    ASSERT_NE(texture.image, VK_NULL_HANDLE);
    const std::vector<std::uint32_t> texels(16, 0xFF00FF00);
    impl.tex_images.upload(texture.image, 4, 4, texels.data());
    ASSERT_TRUE(impl.texcache.upload_open());
    // Another command buffer never takes the frame's uploads.
    EXPECT_EQ(impl.texcache.frame_batch(impl.core, impl.tex_images.parts(),
                                        impl.present_state.between_commands(0), batch),
              1u);
    EXPECT_TRUE(impl.texcache.upload_open());
    // Vulkan accepts a command buffer for submission only after its recording has ended.
    vkEndCommandBuffer(impl.frames_ring.commands());
    ASSERT_EQ(impl.texcache.frame_batch(impl.core, impl.tex_images.parts(),
                                        impl.frames_ring.commands(), batch),
              2u);
    // The upload has to come before the draws that sample the texture. Asking for the batch also
    // closes the upload, so a later one would start a new recording.
    EXPECT_EQ(batch[0], impl.frames_ring.current().upload_commands);
    EXPECT_EQ(batch[1], impl.frames_ring.commands());
    EXPECT_FALSE(impl.texcache.upload_open());
    auto submit = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 2;
    submit.pCommandBuffers = batch.data();
    // Submitted with the ring's own fence, so that a later wait for this frame slot can end.
    ASSERT_EQ(vkQueueSubmit(impl.core.queue(), 1, &submit, impl.frames_ring.fence()), VK_SUCCESS);
    impl.frames_ring.end_frame();
    // The texture must not be destroyed while the device may still be copying into it.
    vkDeviceWaitIdle(impl.core.device());
    impl.tex_images.destroy(texture);
}

// The overlay cameras are those of the frame being drawn: a perspective draw records one, the
// present forgets it.
TEST_F(Present, OverlayCamerasLastUntilThePresent) {
    quorvex::GuestMemory memory{32u << 20};
    // Enabled before the draws, because a disabled recorder takes no cameras.
    renderer.set_overlay_projection_enabled(true);
    renderer.set_overlay_framebuffer(vram);
    const DrawCall d = test::perspective_draw();
    renderer.submit(d, memory);
    renderer.submit(d, memory);
    ASSERT_EQ(r().cams.overlay_cameras().size(), 1u);
    // The two equal draws merge into one camera and their weights add up, 3 from each.
    EXPECT_EQ(r().cams.overlay_cameras()[0].weight, 6u);
    ::testing::internal::CaptureStdout();
    renderer.present(vram);
    ::testing::internal::GetCapturedStdout();
    // The cameras must not outlast their frame, or a later point would be projected with an old
    // view.
    EXPECT_TRUE(r().cams.overlay_cameras().empty());
    EXPECT_FALSE(renderer.project_overlay_world({0, 0, -2}));
}

TEST_F(Present, WindowCapturesKeepRedAndAreBmpUnlessTheNameEndsInLowerCasePng) {
    std::vector<std::uint32_t> red(512 * 272, 0xFF0000FF);
    renderer.upload_frame(vram, red.data(), 480, 272, 512);
    const Shot s = shot([&] { renderer.present(vram); });
    ASSERT_EQ(s.width, 960u);
    ASSERT_EQ(s.height, 544u);
    // Pure red shows the channel order: with red and blue exchanged this would be 0xFF0000.
    EXPECT_EQ(s.rgb(480, 272), 0x0000FFu) << hex(s.rgb(480, 272));
    EXPECT_EQ(s.rgba[3], 255);

    // The ending is compared with its case, so .PNG does not select PNG.
    const std::string bmp = (test::data_dir() / "window.PNG").string();
    renderer.capture_window(bmp);
    ::testing::internal::CaptureStdout();
    renderer.upload_frame(vram, red.data(), 480, 272, 512);
    renderer.present(vram);
    renderer.finish_captures();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[render] window 960x544 -> " + bmp + "\n");
    const auto bytes = test::read_bytes(bmp);
    // A header of 54 bytes, then 3 bytes a pixel. BMP pads rows to a multiple of 4 bytes, and 960
    // * 3 = 2880 already is one, so nothing is added.
    ASSERT_EQ(bytes.size(), 54u + 960 * 3 * 544);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[54], 0x00);  // blue, green, red
    EXPECT_EQ(bytes[56], 0xFF);
}

// The encoder runs on the capture writer's thread: the present that copied the window goes on
// at once, and the file is there once the captures are finished.
TEST_F(Present, AWindowCaptureIsEncodedOffThePresentingThread) {
    // The hook below runs on the capture writer's thread while this test reads the result, so both
    // take the lock.
    std::mutex mutex;
    std::optional<std::thread::id> mapped_on;
    r().capture_state.set_map_memory([&](VkDevice device, VkDeviceMemory memory, void** out) {
        std::lock_guard lock(mutex);
        mapped_on = std::this_thread::get_id();
        // The hook still maps the memory, since shot() needs a real file to decode.
        return vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, out);
    });
    const Shot s = shot([&] { renderer.present(vram); });
    // The hook refers to locals of this test. shot() has finished the captures by now, so no call
    // is still running when it is taken out.
    r().capture_state.set_map_memory(nullptr);
    EXPECT_EQ(s.width, 960u);
    std::lock_guard lock(mutex);
    ASSERT_TRUE(mapped_on.has_value());
    EXPECT_NE(*mapped_on, std::this_thread::get_id());
}

TEST_F(Present, ACaptureWhoseMemoryCannotBeMappedWritesNothingAndIsReleased) {
    r().capture_state.set_map_memory(
        [](VkDevice, VkDeviceMemory, void**) { return VK_ERROR_MEMORY_MAP_FAILED; });
    const std::string path = (test::data_dir() / "unmapped.png").string();
    std::filesystem::remove(path);
    // Names the same file as the capture, so a successful write could be reported as a saved
    // screenshot. After the failure there must be none to take.
    set_pending_screenshot(path);
    renderer.capture_window(path);
    ::testing::internal::CaptureStdout();
    renderer.present(vram);
    renderer.finish_captures();
    // The failure is reported once, and the present itself goes on.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[render] cannot write " + path + "\n");
    EXPECT_FALSE(std::filesystem::exists(path));
    // The buffer, its memory and the path are given up on failure too; otherwise the next capture
    // would find the old one still in place.
    EXPECT_EQ(r().capture_state.read_back_buffer(), VK_NULL_HANDLE);
    EXPECT_EQ(r().capture_state.read_back_memory(), VK_NULL_HANDLE);
    EXPECT_TRUE(r().capture_state.path().empty());
    EXPECT_EQ(take_saved_screenshot(), std::nullopt);
    // The next capture works again.
    r().capture_state.set_map_memory(nullptr);
    const Shot s = shot([&] { renderer.present(vram); });
    EXPECT_EQ(s.width, 960u);
    // The pending path is set by a free function and not held by this renderer object, so it is
    // cleared for the tests that follow.
    set_pending_screenshot("");
}

}  // namespace
}  // namespace varnel::gpu
