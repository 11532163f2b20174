// Renderer behaviour under one environment switch each; every executable built from this file
// defines the one case it runs (the switches are read once per process).
#include "gpu/vulkan/perf_state.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

using test::initialize_captured;

#if defined(SKRQ_CASE_ONE_FRAME)
// Starts a fresh VulkanRenderer in each test and judges the switch by what the renderer prints, by
// the error text it gives back, or by counters and handles inside impl(). Tests that record frames
// drive them by hand through begin_frame and test::end_frame, and let the device go idle before
// shutdown. The two start-up failures go through initialize_captured instead of test::started,
// because they check the error text.
TEST(OneFrameInFlight, EveryFrameWaitsForTheFrameBefore) {
    VulkanRenderer renderer;
    std::string out;
    ASSERT_TRUE(test::started(renderer, &out));
    EXPECT_NE(out.find("[render] 1 frame in flight\n"), std::string::npos) << out;
    auto& r = renderer.impl();
    std::string error;
    ASSERT_TRUE(r.fbs.create_writeback(r.core, r.frames_ring, error)) << error;
    auto* words = static_cast<std::uint32_t*>(r.frames_ring.slot(0).writeback.mapped);
    const std::size_t count = std::size_t(writeback_width) * writeback_height;
    // The fill is 0x01010101, 0x02020202, then 0x03030303, so a value left over from the round
    // before cannot pass for the current one.
    for (int frame = 1; frame <= 3; ++frame) {
        renderer.begin_frame();
        EXPECT_EQ(r.frames_ring.slot_index(), 0u);
        vkCmdFillBuffer(r.frames_ring.commands(), r.frames_ring.slot(0).writeback.buffer, 0,
                        VK_WHOLE_SIZE, 0x01010101u * std::uint32_t(frame));
        test::end_frame(r);
        // The next frame begins only after this one finished on the GPU.
        renderer.begin_frame();
        // The test itself does not wait before reading the mapped words, so it relies on
        // begin_frame having waited for the submitted frame. The first and last word together show
        // that the fill reached both ends.
        EXPECT_EQ(words[0], 0x01010101u * std::uint32_t(frame));
        EXPECT_EQ(words[count - 1], 0x01010101u * std::uint32_t(frame));
        test::end_frame(r);
    }
    vkDeviceWaitIdle(r.core.device());
    renderer.shutdown();
}
#endif

#if defined(SKRQ_CASE_NO_CLEAR_LOAD)
TEST(NoClearLoad, MakesNoVariantsYetCountsClearedPasses) {
    VulkanRenderer renderer;
    ASSERT_TRUE(test::started(renderer));
    auto& r = renderer.impl();
    for (VkRenderPass p : r.bufs.pass_variants()) EXPECT_EQ(p, nullptr);
    // The counters live outside the renderer, so the test compares against their values from
    // before its own two passes.
    const auto cleared = perf::detail::second.cleared_passes;
    const auto passes = perf::detail::second.passes;
    renderer.begin_frame();
    test::begin_pass(r, 0x04000000, 3);
    end_pass(r.frames_ring, r.draw_rec, r.bufs);
    // Of the two passes only the one begun with 3 counts as cleared: passes rises by 2,
    // cleared_passes by 1.
    test::begin_pass(r, 0x04000000, 0);
    test::end_frame(r);
    EXPECT_EQ(perf::detail::second.passes, passes + 2);
    EXPECT_EQ(perf::detail::second.cleared_passes, cleared + 1);
    vkDeviceWaitIdle(r.core.device());
    renderer.shutdown();
}
#endif

#if defined(SKRQ_CASE_NO_PREWARM)
TEST(NoPrewarm, SavesTheCacheButNoKeys) {
    VulkanRenderer renderer;
    ASSERT_TRUE(test::started(renderer));
    auto& r = renderer.impl();
    EXPECT_FALSE(r.pipes.prewarm_started());
    EXPECT_TRUE(r.pipes.keys_path().empty());
    PipelineKey key;
    key.depth_test = true;
    ASSERT_NE(r.pipes.pipeline_for(r.core, r.bufs, key), nullptr);
    ::testing::internal::CaptureStdout();
    // The pipeline summary is printed during shutdown, so the capture surrounds it and the files
    // are looked up afterwards.
    renderer.shutdown();
    const std::string down = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(down.find("[render] 1 new pipeline in "), std::string::npos) << down;
    EXPECT_TRUE(std::filesystem::exists(test::data_dir() / "pipeline_cache.bin"));
    EXPECT_FALSE(std::filesystem::exists(test::data_dir() / "pipeline_keys.bin"));
}
#endif

#if defined(SKRQ_CASE_BREADCRUMBS)
TEST(Breadcrumbs, ADeviceWithoutMarkersSaysSo) {
    VulkanRenderer renderer;
    std::string out;
    ASSERT_TRUE(test::started(renderer, &out));
    EXPECT_NE(out.find("[render] SKRQ_GPU_BREADCRUMBS needs VK_AMD_buffer_marker, which this "
                       "device lacks\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(renderer.impl().core.breadcrumbs().write_marker, nullptr);
    renderer.shutdown();
}
#endif

#if defined(SKRQ_CASE_NO_DEVICE)
TEST(MissingDevice, FailsWithTheStepsText) {
    VulkanRenderer renderer;
    // Starting from true means the check below passes only if the call itself reports the failure.
    bool ok = true;
    std::string error;
    initialize_captured(renderer, ok, error);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(renderer.available());
    // Without any driver SDL's window creation already finds no Vulkan surface support.
    EXPECT_EQ(error.rfind("SDL_CreateWindow failed: ", 0), 0u) << error;
    renderer.shutdown();
}
#endif

#if defined(SKRQ_CASE_NO_DISPLAY)
TEST(MissingDisplay, FailsAtSdlInit) {
    VulkanRenderer renderer;
    bool ok = true;
    std::string error;
    initialize_captured(renderer, ok, error);
    EXPECT_FALSE(ok);
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of SDL's message open.
    EXPECT_EQ(error.rfind("SDL_Init failed: ", 0), 0u) << error;
    renderer.shutdown();
}
#endif

}  // namespace
}  // namespace varnel::gpu
