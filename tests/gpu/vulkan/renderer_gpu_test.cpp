// The renderer on lavapipe: start-up and shut-down, pipelines with their files and the prewarm,
// frames and passes, captures, the interface back end and the validation harness itself.
#include <imgui.h>

#include <cstring>
#include <thread>

#include "gpu/vulkan/bmp.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/perf_state.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

// Drives whole renderers through start-up, frames, captures and shutdown, and checks their printed
// lines, files and pixels. Most tests start a renderer, reach into its parts through impl() and
// shut it down themselves. Standard output is captured around the steps whose lines matter, and a
// capture must end before its text can be checked. The pipeline tests also share the data folder:
// what one run saves at shutdown is what the next start reads, so runs there have to follow one
// another. Frames are mostly ended without a present, and the pixels are read back from the
// target.
std::size_t position(const std::string& text, const std::string& line) {
    const std::size_t at = text.find(line);
    // A missing line is reported here without stopping the test; the returned npos may then fail
    // the order checks too.
    EXPECT_NE(at, std::string::npos) << "missing \"" << line << "\" in:\n" << text;
    return at;
}

TEST(RendererStartup, PrintsItsLinesInOrderAndStartsAgainAfterShutdown) {
    for (int run = 0; run < 2; ++run) {
        VulkanRenderer renderer;
        std::string out;
        ASSERT_TRUE(test::started(renderer, &out));
        const auto& r = renderer.impl();
        VkSurfaceCapabilitiesKHR caps;
        ASSERT_EQ(
            vkGetPhysicalDeviceSurfaceCapabilitiesKHR(r.core.physical(), r.core.surface(), &caps),
            VK_SUCCESS);
        // At least two images, or more if the surface asks for them: a minimum of 3 gives 3.
        const std::uint32_t n = std::max<std::uint32_t>(2, caps.minImageCount);
        const std::size_t a = position(out, "[render] robust buffer access on\n");
        const std::size_t b =
            position(out, "[render] swapchain 960x544, " + std::to_string(n) + " images, FIFO\n");
        const std::size_t c = position(out, "[render] 2 frames in flight\n");
        const std::size_t d = position(out, "Renderer: Vulkan on llvmpipe (");
        EXPECT_LT(a, b);
        EXPECT_LT(b, c);
        EXPECT_LT(c, d);
        // Searched from the device line onwards, since the size has to stand after the device's
        // name.
        EXPECT_NE(out.find(", target 960x544\n", d), std::string::npos);
        EXPECT_TRUE(renderer.available());
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a prefix test.
        EXPECT_EQ(renderer.device_name().rfind("llvmpipe", 0), 0u);
        renderer.shutdown();
        EXPECT_FALSE(renderer.available());
        // Shut down, the same object starts again.
        ASSERT_TRUE(test::started(renderer));
        renderer.shutdown();
    }
}

TEST(ValidationHarness, LogsAZeroSizedBuffer) {
    const char* log = std::getenv("SKRQ_TEST_VK_LOG");
    ASSERT_NE(log, nullptr);
    VulkanRenderer renderer;
    ASSERT_TRUE(test::started(renderer));
    auto info = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    // Vulkan requires a buffer size above zero, so the validation layer has a message to log for
    // this call.
    info.size = 0;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    vkCreateBuffer(renderer.impl().core.device(), &info, nullptr, &buffer);
    // The handle starts null, so it is destroyed only if the driver made a buffer in spite of the
    // size.
    if (buffer) vkDestroyBuffer(renderer.impl().core.device(), buffer, nullptr);
    renderer.shutdown();
    // The message goes through the harness's pipe, whose reader may not have written it yet.
    std::string logged;
    EXPECT_TRUE(test::keep_until([&] { return logged.find("size") != std::string::npos; },
                                 [&] {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     const auto bytes = test::read_bytes(log);
                                     logged.assign(bytes.begin(), bytes.end());
                                 }))
        << logged;
    // This test wanted its message; the harness checks the log of every other test.
    test::write_bytes(log, {});
}

// Gives a different key for each number, since depth_func is 4 + i: number 0 has 4 without a depth
// test, number 1 has 5 with one, number 2 has 6 without.
PipelineKey key_number(std::uint32_t i) {
    PipelineKey k;
    k.blend = true;
    k.src_factor = 2;
    k.dst_factor = 3;
    k.depth_test = i & 1;
    k.depth_func = 4 + i;
    return k;
}

TEST(Pipelines, ReportSaveAndPrewarmInTheNextRun) {
    const auto keys_path = test::data_dir() / "pipeline_keys.bin";
    {
        // The first renderer lives in its own scope and is shut down there, so its files are
        // complete before the second one starts.
        VulkanRenderer renderer;
        std::string out;
        ASSERT_TRUE(test::started(renderer, &out));
        EXPECT_NE(out.find("[render] pipeline cache: new\n"), std::string::npos) << out;
        auto& r = renderer.impl();
        for (std::uint32_t i = 0; i < 3; ++i)
            ASSERT_NE(r.pipes.pipeline_for(r.core, r.bufs, key_number(i)), nullptr);
        ASSERT_NE(r.pipes.made(key_number(1)), nullptr);
        // Asking again for a known key gives back the same pipeline and makes no fourth one.
        EXPECT_EQ(r.pipes.pipeline_for(r.core, r.bufs, key_number(1)), r.pipes.made(key_number(1)));
        ::testing::internal::CaptureStdout();
        r.pipes.report(r.core.device(), false);  // too early: within 3 s of the last new pipeline
        // Moves the time of the last new pipeline back by 3 s and 1 ns, which ends the wait
        // without sleeping.
        r.pipes.backdate_new(3'000'000'001LL);
        r.pipes.report(r.core.device(), false);
        const std::string report = ::testing::internal::GetCapturedStdout();
        // Position 0 shows that the first, early report printed nothing before this line.
        EXPECT_EQ(report.find("[render] 3 new pipelines in "), 0u) << report;
        EXPECT_NE(report.find(" ms, 3 so far; pipeline cache saved\n"), std::string::npos);
        // Searching from position 1 skips the line's own start, so a second line would be found.
        EXPECT_EQ(report.find("[render]", 1), std::string::npos) << report;
        const auto bytes = test::read_bytes(keys_path);
        ASSERT_EQ(bytes.size(), 160u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QZPK");
        EXPECT_EQ(bytes[4], 1);
        EXPECT_EQ(bytes[8], 12);
        EXPECT_EQ(bytes[12], 3);
        EXPECT_TRUE(std::filesystem::exists(test::data_dir() / "pipeline_cache.bin"));
        renderer.shutdown();
    }
    VulkanRenderer renderer;
    std::string error;
    // One capture over the start-up and the whole prewarm, which may finish at any moment.
    ::testing::internal::CaptureStdout();
    const bool ok = renderer.initialize(RendererConfig{}, error);
    auto& r = renderer.impl();
    // The prewarm thread prints its line when it is finished, so the wait has to come before the
    // capture ends.
    r.pipes.wait_for_prewarm();
    const std::string prewarm = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << error;
    EXPECT_NE(prewarm.find(" KiB from "), std::string::npos) << prewarm;
    ASSERT_TRUE(r.pipes.prewarm_started());
    EXPECT_NE(prewarm.find("[render] 3 pipelines of earlier runs made in the background in "),
              std::string::npos)
        << prewarm;
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_NE(r.pipes.pipeline_for(r.core, r.bufs, key_number(i)), nullptr);
    // All three pipelines came from the prewarm, so none counts as new and shutdown has no
    // new-pipeline line to print.
    EXPECT_EQ(r.pipes.prewarm_taken(), 3u);
    EXPECT_EQ(r.pipes.new_pipelines(), 0u);
    ::testing::internal::CaptureStdout();
    renderer.shutdown();
    const std::string down = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(down.find("[render] 3 pipelines came from the background prewarm\n"),
              std::string::npos)
        << down;
    EXPECT_EQ(down.find("new pipeline"), std::string::npos) << down;
}

TEST(Pipelines, BadFilesAreDroppedQuietlyOrWithTheirReason) {
    const auto dir = test::data_dir();
    std::vector<std::uint8_t> good_cache;
    {
        VulkanRenderer renderer;
        ASSERT_TRUE(test::started(renderer));
        renderer.impl().pipes.pipeline_for(renderer.impl().core, renderer.impl().bufs,
                                           key_number(0));
        ::testing::internal::CaptureStdout();
        // Shutdown leaves the cache file that is read next; its output is captured just to keep it
        // out of the log.
        renderer.shutdown();
        ::testing::internal::GetCapturedStdout();
        good_cache = test::read_bytes(dir / "pipeline_cache.bin");
        // 32 bytes is the length of the cache header, and the test patches a byte inside it
        // further down.
        ASSERT_GE(good_cache.size(), 32u);
    }
    // Starts a renderer over whatever files are in the folder now; out is replaced by that start's
    // lines. The caller has to shut the renderer down.
    auto start = [&](std::string& out) {
        auto renderer = std::make_unique<VulkanRenderer>();
        EXPECT_TRUE(test::started(*renderer, &out));
        return renderer;
    };
    std::string out;
    // One byte less than the 32-byte header.
    test::write_bytes(dir / "pipeline_cache.bin", std::vector<std::uint8_t>(31, 1));
    start(out)->shutdown();
    EXPECT_NE(out.find("[render] pipeline cache: new, the old one was too short\n"),
              std::string::npos)
        << out;
    auto patched = good_cache;
    // The vendor starts at byte 8, after the header's length and version, so the file now belongs
    // to another device.
    patched[8] ^= 0xFF;  // vendorID
    test::write_bytes(dir / "pipeline_cache.bin", patched);
    start(out)->shutdown();
    EXPECT_NE(out.find("[render] pipeline cache: new, the old one was made by another device or "
                       "driver\n"),
              std::string::npos)
        << out;

    std::vector<PipelineKey> three{key_number(0), key_number(1), key_number(2)};
    const auto keys = serialize_pipeline_keys(three);
    auto version2 = keys;
    version2[4] = 2;
    auto wrong_count = keys;
    // Claims four keys while the bytes of three follow.
    wrong_count[12] = 4;
    std::vector<std::uint8_t> long_file(196628, 0);
    std::memcpy(long_file.data(), keys.data(), 16);
    // In turn: a cut header, a file over the size limit, an unknown version and a wrong count.
    // None may start the prewarm, and the start itself still succeeds.
    for (const auto& bad : {std::vector<std::uint8_t>(keys.begin(), keys.begin() + 15), long_file,
                            version2, wrong_count}) {
        test::write_bytes(dir / "pipeline_keys.bin", bad);
        auto renderer = start(out);
        EXPECT_FALSE(renderer->impl().pipes.prewarm_started()) << bad.size();
        EXPECT_EQ(out.find("earlier runs"), std::string::npos);
        ::testing::internal::CaptureStdout();
        renderer->shutdown();
        ::testing::internal::GetCapturedStdout();
    }
    // An empty list is a valid file: the thread starts and reports nothing made.
    test::write_bytes(dir / "pipeline_keys.bin", serialize_pipeline_keys({}));
    VulkanRenderer renderer;
    std::string error;
    ::testing::internal::CaptureStdout();
    const bool ok = renderer.initialize(RendererConfig{}, error);
    // Shut down inside the capture, so the thread's line is caught whether it comes during
    // start-up or later. The result of the start is checked after that, when the capture has been
    // closed.
    renderer.shutdown();
    const std::string down = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << error;
    EXPECT_NE(down.find("[render] 0 pipelines of earlier runs made in the background in "),
              std::string::npos)
        << down;
}

TEST(Frames, ALaterPassKeepsWhatAnEarlierClearWrote) {
    VulkanRenderer renderer;
    ASSERT_TRUE(test::started(renderer));
    auto& r = renderer.impl();
    const std::uint32_t address = 0x04000000;
    // The counter is shared by the whole process, so the test compares it with its value from
    // before.
    const auto passes = perf::detail::second.cleared_passes;
    renderer.begin_frame();
    EXPECT_TRUE(r.frames_ring.in_frame());
    test::begin_pass(r, address, 3);  // a pass that does not load
    test::clear_pass(r, 0xFF0000FF);
    end_pass(r.frames_ring, r.draw_rec, r.bufs);
    EXPECT_EQ(perf::detail::second.cleared_passes, passes + 1);
    // No clear bits: this pass has to load what the first one stored, or the red would be lost.
    test::begin_pass(r, address, 0);
    end_pass(r.frames_ring, r.draw_rec, r.bufs);
    test::end_frame(r);
    // A second frame, to show that the picture also survives from one frame to the next. It uses
    // the other of the two frame slots.
    renderer.begin_frame();
    test::begin_pass(r, address, 0);
    test::end_frame(r);
    vkDeviceWaitIdle(r.core.device());
    const auto pixels = r.fbs.read_image(r.core, r.fbs.targets().at(address));
    ASSERT_EQ(pixels.size(), std::size_t(960) * 544);
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
    EXPECT_EQ(pixels[pixels.size() - 1], 0xFF0000FFu);
    // The two frames in flight keep to separate regions, 0 and 1.
    EXPECT_EQ(r.frames_ring.slot(0).region, 0u);
    EXPECT_EQ(r.frames_ring.slot(1).region, 1u);
    renderer.shutdown();
}

TEST(Captures, FrameWithAndWithoutTheOverlay) {
    VulkanRenderer renderer;
    ASSERT_TRUE(test::started(renderer));
    auto& r = renderer.impl();
    const auto path = (test::data_dir() / "frame.bmp").string();
    // Without a presented frame there is no picture to take, so no file may appear either.
    EXPECT_FALSE(renderer.capture_frame(path));  // nothing presented yet
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(r.hud_image.available());
    // Makes a green frame of the given size, marks it as presented, fills the overlay with blue
    // and returns the file's bytes. The targets are destroyed first because they were made at the
    // earlier size.
    auto capture = [&](Extent extent) {
        for (auto& [a, t] : r.fbs.targets()) r.fbs.destroy_target(r.core, r.bufs, t);
        r.fbs.targets().clear();
        r.fbs.set_render_extent(extent);
        test::cleared_frame(renderer, 0x04000000, 0xFF00FF00);
        // Names the target as the presented one without a real present; the capture looks for its
        // picture there.
        r.present_state.note_presented(0x04000000);
        renderer.set_perf_overlay(true);
        r.hud_image.fill(0xFFFF0000);
        EXPECT_TRUE(renderer.capture_frame(path));
        return test::read_bytes(path);
    };
    auto pixel = [](const std::vector<std::uint8_t>& bmp, std::uint32_t w, std::uint32_t h,
                    std::uint32_t x, std::uint32_t y) {
        // Rows are padded to a multiple of 4 bytes and stored bottom row first, so row y from the
        // top is row h - 1 - y in the file. The result has red in the low byte, like the
        // renderer's own pixels.
        const std::size_t row = (w * 3 + 3) & ~3u;
        const std::size_t at = 54 + (h - 1 - y) * row + x * 3;
        return std::uint32_t(bmp[at + 2]) | std::uint32_t(bmp[at + 1]) << 8 |
               std::uint32_t(bmp[at]) << 16;
    };
    const auto small = capture({480, 272});
    ASSERT_EQ(small.size(), 54u + 480 * 3 * 272);
    // Blue is the overlay and green the frame. The corner pixels inside and their neighbours
    // outside place the overlay at x 4 to 199 and y 4 to 75, which is 196 x 72 pixels.
    EXPECT_EQ(pixel(small, 480, 272, 4, 4), 0xFF0000u);
    EXPECT_EQ(pixel(small, 480, 272, 199, 75), 0xFF0000u);
    EXPECT_EQ(pixel(small, 480, 272, 3, 4), 0x00FF00u);
    EXPECT_EQ(pixel(small, 480, 272, 200, 75), 0x00FF00u);
    EXPECT_EQ(pixel(small, 480, 272, 199, 76), 0x00FF00u);
    const auto tall = capture({396, 720});
    ASSERT_EQ(tall.size(), 54u + 396 * 3 * 720);
    // At this narrow size the overlay is left out, so these places show the plain frame.
    EXPECT_EQ(pixel(tall, 396, 720, 8, 8), 0x00FF00u);
    EXPECT_EQ(pixel(tall, 396, 720, 100, 50), 0x00FF00u);

    // The presented frame's target gone: false again.
    for (auto& [a, t] : r.fbs.targets()) r.fbs.destroy_target(r.core, r.bufs, t);
    r.fbs.targets().clear();
    EXPECT_FALSE(renderer.capture_frame(path));
    renderer.shutdown();
}

TEST(WindowState, AspectResizesAtOnceAndFollowingWaitsForTwelveChecks) {
    VulkanRenderer renderer;
    ASSERT_TRUE(test::started(renderer));
    auto& r = renderer.impl();
    test::cleared_frame(renderer, 0x04000000, 0xFF0000FF);

    // Scale 0 lets the render size follow the window's content.
    r.fbs.set_internal_scale(0);
    r.win.set_content(r.win.content_offset(), {1920, 1080});
    renderer.set_aspect(settings::Aspect::original);
    // Four times 480 x 272 is 1920 x 1088, the scale that covers a content of 1920 x 1080.
    EXPECT_EQ(r.fbs.render_extent(), (Extent{1920, 1088}));
    const auto pixels = r.fbs.read_image(r.core, r.fbs.targets().at(0x04000000));
    ASSERT_EQ(pixels.size(), std::size_t(1920) * 1088);
    // This is row 544, column 960: the middle of the picture.
    EXPECT_EQ(pixels[1920 * 1088 / 2 + 960], 0xFF0000FFu);  // the picture was kept, scaled

    r.win.set_content(r.win.content_offset(), {960, 544});
    // Eleven checks with the new content size change nothing, so a window still being dragged does
    // not rebuild the targets at each step.
    for (int i = 1; i < 12; ++i) {
        r.follow_window();
        EXPECT_EQ(r.fbs.render_extent(), (Extent{1920, 1088})) << i;
    }
    r.follow_window();
    EXPECT_EQ(r.fbs.render_extent(), (Extent{960, 544}));
    // 480 / 272, the aspect of the guest's screen.
    EXPECT_FLOAT_EQ(renderer.game_aspect(), 1.7647059f);
    float x = 0, y = 0;
    EXPECT_FALSE(r.win.interface_fit(r.fbs.render_extent(), x, y));
    EXPECT_TRUE(renderer.supports_present_mode(settings::PresentMode::vsync));

    // The largest scale (4) unless the display cannot hold it: then the largest that fits.
    renderer.set_window_scale(7);
    int w = 0, h = 0;
    SDL_GetWindowSize(renderer.window(), &w, &h);
    SDL_Rect area{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(renderer.window()), &area), 0);
    // The expected scale is worked out from the display's usable area, so the test holds on
    // displays of different sizes. A scale of 2, for example, means a window of 960 x 544.
    const unsigned scale = fitting_window_scale(7, area.w, area.h);
    EXPECT_EQ(renderer.largest_window_scale(), scale);
    EXPECT_EQ(w, int(480 * scale));
    EXPECT_EQ(h, int(272 * scale));
    EXPECT_LE(w, area.w);
    EXPECT_LE(h, area.h);
    // The window has a new size, so the swapchain has to be made again.
    EXPECT_TRUE(r.present_state.recreate_asked());
    renderer.shutdown();
}

TEST(Captures, WindowCapturesArePngOnlyForALowerCaseEnding) {
    VulkanRenderer renderer;
    ASSERT_TRUE(test::started(renderer));
    auto& r = renderer.impl();
    std::string error;
    // Puts two known pixels straight into the read-back memory and has them written as a window
    // capture, so no present is needed. The buffer is made anew for each file because writing
    // releases it and clears the path.
    auto write = [&](const std::string& name) {
        const std::string path = (test::data_dir() / name).string();
        EXPECT_TRUE(r.capture_state.create_read_back(r.core, {2, 1}, error));
        const std::uint32_t pixels[2] = {0xFF0000FF, 0xFF00FF00};
        void* mapped = nullptr;
        EXPECT_EQ(vkMapMemory(r.core.device(), r.capture_state.read_back_memory(), 0, VK_WHOLE_SIZE,
                              0, &mapped),
                  VK_SUCCESS);
        std::memcpy(mapped, pixels, sizeof pixels);
        vkUnmapMemory(r.core.device(), r.capture_state.read_back_memory());
        r.capture_state.request(path);
        ::testing::internal::CaptureStdout();
        r.capture_state.write_capture(r.core.device(), VK_NULL_HANDLE,
                                      r.present_state.surface_format());
        // The file is finished and its line printed once this returns; without it the capture and
        // the read below could come too early.
        r.capture_state.finish_writes();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "[render] window 2x1 -> " + path + "\n");
        EXPECT_EQ(r.capture_state.read_back_buffer(), nullptr);
        EXPECT_TRUE(r.capture_state.path().empty());
        return test::read_bytes(path);
    };
    // Has to name the same path as the first write, which is how that capture is known as the
    // awaited screenshot.
    set_pending_screenshot((test::data_dir() / "shot.png").string());
    const auto png = write("shot.png");
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    EXPECT_EQ(png[2], 'N');
    EXPECT_EQ(take_saved_screenshot(), std::optional<std::string>("shot.png"));
    // The saved name is handed out once; taking it again gives nothing.
    EXPECT_EQ(take_saved_screenshot(), std::nullopt);
    const auto upper = write("shot.PNG");
    // The upper-case ending gives a bitmap: 54 header bytes and one row of 2 × 3 = 6 bytes padded
    // to 8.
    ASSERT_EQ(upper.size(), 54u + 8);
    EXPECT_EQ(upper[0], 'B');
    // A B8G8R8A8 swapchain holds blue in the lowest byte: the file's blue byte comes from it.
    if (r.present_state.surface_format() == VK_FORMAT_B8G8R8A8_UNORM) {
        EXPECT_EQ(upper[54], 0xFF);
    }
    EXPECT_EQ(take_saved_screenshot(), std::nullopt);  // not the pending screenshot
    renderer.shutdown();
}

TEST(Interface, BackEndStartsAndStops) {
    // The interface back end works on the current ImGui context, so the context is made before it
    // starts and destroyed after the renderer has shut down.
    ImGui::CreateContext();
    VulkanRenderer renderer;
    ASSERT_TRUE(test::started(renderer));
    std::string error;
    ASSERT_TRUE(renderer.initialize_ui(error)) << error;
    // A second call also succeeds, and there is still one framebuffer for each swapchain view.
    EXPECT_TRUE(renderer.initialize_ui(error));
    EXPECT_EQ(renderer.impl().gui.framebuffer_count(),
              renderer.impl().present_state.swapchain_views().size());
    renderer.shutdown();
    ImGui::DestroyContext();
}

}  // namespace
}  // namespace varnel::gpu
