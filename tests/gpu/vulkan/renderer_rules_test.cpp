// The renderer's rules that need no device: target and swapchain sizes, frames in flight, window
// following, the GPU-decode comparison, framebuffer textures, breadcrumbs, the lost-device
// report, and what the parts answer after their actions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "gpu/vulkan/renderer_impl.h"
#include "gpu/vulkan/surface_rules.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {
namespace {

using settings::Aspect;

// Target sizes are whole multiples of 480x272 unless the aspect is fill. Scale 0 follows the
// window: a 1920 wide window gives 4 x 480 by 4 x 272 = 1920x1088, even though 1088 is taller than
// the window's 1080. Fill takes the window's own size and cuts a side longer than 8000.
TEST(TargetExtent, FollowsTheWindowByAspectAndScale) {
    struct Case {
        Extent window;
        int scale;
        Aspect aspect;
        Extent want;
    } cases[] = {
        {{1920, 1080}, 0, Aspect::original, {1920, 1088}},
        {{1920, 1080}, 0, Aspect::stretch, {1920, 1088}},
        {{4000, 1000}, 0, Aspect::fill, {4000, 1000}},
        {{10000, 1000}, 0, Aspect::fill, {8000, 1000}},
        {{960, 544}, 2, Aspect::original, {960, 544}},
        {{960, 544}, 9, Aspect::original, {3840, 2176}},
        {{0, 0}, 0, Aspect::original, {960, 544}},  // empty content: the current target
    };
    for (const Case& c : cases) {
        // The second argument is the target in use. It comes back unchanged when the window has no
        // area, as a minimised one may report, so a target never gets a zero side here.
        const Extent got = wanted_target_extent(c.window, {960, 544}, c.scale, c.aspect);
        EXPECT_EQ(got, c.want) << c.window.width << "x" << c.window.height;
    }
    // Before there is a window to follow, scale 0 means 2 x 480x272, and a scale of 9 is held at
    // 8, which gives 3840x2176.
    EXPECT_EQ(initial_target_extent(0), (Extent{960, 544}));
    EXPECT_EQ(initial_target_extent(9), (Extent{3840, 2176}));
}

// Builds a surface whose current extent is square, with `current` on both sides. In Vulkan
// 0xFFFFFFFF there means the swapchain picks the size, and a maximum of 0 images means there is no
// upper limit.
VkSurfaceCapabilitiesKHR caps(std::uint32_t current, std::uint32_t min_images,
                              std::uint32_t max_images) {
    VkSurfaceCapabilitiesKHR c{};
    c.currentExtent = {current, current};
    c.minImageExtent = {1, 1};
    c.maxImageExtent = {4096, 4096};
    c.minImageCount = min_images;
    c.maxImageCount = max_images;
    return c;
}

TEST(SwapchainRules, ExtentCountAndMode) {
    // An undefined current extent with a 0 × 0 window falls back to the render extent.
    EXPECT_EQ(swapchain_extent(caps(0xFFFFFFFF, 2, 0), {0, 0}, {960, 544}), (Extent{960, 544}));
    // With the extent left open, each side of the window is clamped by itself: 5000 drops to the
    // surface's 4096, while 700 is in range and stays.
    EXPECT_EQ(swapchain_extent(caps(0xFFFFFFFF, 2, 0), {5000, 700}, {960, 544}),
              (Extent{4096, 700}));
    // A defined current extent wins over both the window and the render extent.
    EXPECT_EQ(swapchain_extent(caps(300, 2, 0), {5000, 700}, {960, 544}), (Extent{300, 300}));

    // The flag asks for three images, and without it two are asked for. The surface's limits then
    // decide: a maximum of 2 cuts three down to two, and a minimum of 4 lifts two up to four. The
    // maximum only counts when it is not 0.
    EXPECT_EQ(swapchain_image_count(caps(1, 1, 2), true), 2u);
    EXPECT_EQ(swapchain_image_count(caps(1, 1, 0), true), 3u);
    EXPECT_EQ(swapchain_image_count(caps(1, 1, 0), false), 2u);
    EXPECT_EQ(swapchain_image_count(caps(1, 4, 0), false), 4u);

    const std::vector<VkPresentModeKHR> fifo_only{VK_PRESENT_MODE_FIFO_KHR};
    const std::vector<VkPresentModeKHR> all{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                            VK_PRESENT_MODE_IMMEDIATE_KHR};
    // FIFO is the one mode Vulkan requires every presentable surface to offer, so it is the
    // fallback when the wanted mode is not listed.
    EXPECT_EQ(wanted_present_mode(settings::PresentMode::mailbox, fifo_only),
              VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(wanted_present_mode(settings::PresentMode::mailbox, all),
              VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(wanted_present_mode(settings::PresentMode::immediate, all),
              VK_PRESENT_MODE_IMMEDIATE_KHR);
}

// The switch arrives as text and the result is 1 or 2. "0" is raised to 1, since rendering needs
// at least one frame, but "-1" gives 2 and not 1, so a negative value is not simply clamped to the
// low end.
TEST(FramesInFlight, SwitchValues) {
    EXPECT_EQ(frames_in_flight(std::nullopt), 2u);
    EXPECT_EQ(frames_in_flight("0"), 1u);
    EXPECT_EQ(frames_in_flight("1"), 1u);
    EXPECT_EQ(frames_in_flight("5"), 2u);
    EXPECT_EQ(frames_in_flight("-1"), 2u);
}

// A scale of n stands for a window of 480n x 272n, and both sides must fit. Wanting 3 on 1280x800
// fails at 1440x816 and settles at 2, which is 960x544. The result stays within 1 to 4: wanting 9
// on 3840x2160 gives 4, though 7 x 272 = 1904 would still fit. If either side of the area is zero
// or negative, the wanted scale is returned as it is.
TEST(WindowScale, LoweredUntilTheWindowFitsTheDisplay) {
    struct Case {
        unsigned wanted;
        int width, height;
        unsigned scale;
    };
    const Case cases[] = {
        {3, 1280, 800, 2},   // 1440x816 is wider and taller than the screen
        {4, 1920, 1080, 3},  // 1920x1088 is taller
        {4, 1920, 1088, 4},  // fits exactly
        {2, 1280, 800, 2},  {0, 1280, 800, 1},
        {9, 3840, 2160, 4}, {3, 400, 200, 1},  // nothing fits: still one window of the game's size
        {3, 0, 0, 3},                          // the area is unknown
        {3, -1, 800, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitting_window_scale(c.wanted, c.width, c.height), c.scale)
            << c.wanted << " on " << c.width << "x" << c.height;
}

// The wait keeps a window that is being dragged from rebuilding the targets at each step: a new
// size has to be seen twelve times running before check() answers true. That answer also clears
// the count, so the next eleven checks are false again.
TEST(WindowFollow, ResizesOnTheTwelfthUnchangedCheck) {
    WindowFollow f;
    const Extent current{960, 544}, wanted{1440, 816};
    for (int i = 1; i < 12; ++i) EXPECT_FALSE(f.check(wanted, current, false)) << i;
    EXPECT_TRUE(f.check(wanted, current, false));
    // A size that changes on the way starts the count again.
    for (int i = 1; i < 12; ++i) EXPECT_FALSE(f.check(wanted, current, false));
    // This would have been the twelfth check, but it brings another size, so the count restarts.
    // Going back to the former size on the next check is a change too and does not pick up the old
    // count.
    EXPECT_FALSE(f.check({1920, 1088}, current, false));
    EXPECT_FALSE(f.check(wanted, current, false));
    // A held frame only lets a forced resize through.
    WindowFollow held;
    // Twenty checks are well past the twelve that would resize an unheld window, so the hold alone
    // is what stops them.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(held.check(wanted, current, true));
    held.force = true;
    EXPECT_TRUE(held.check(wanted, current, true));
}

// The check buffer and its lists filled by hand, as the GPU-decode shader and draw submission
// would: one vertex per draw.
class DecodeCheck : public ::testing::Test {
protected:
    // The renderer gets a raw pointer into storage, so the vector must have its full size before
    // data() is taken and must not grow afterwards. The size constant is in bytes, hence the
    // division by 4 for floats.
    void SetUp() override {
        storage.assign(check_buffer_size / 4, 0.0f);
        r.draw_rec.set_decode_checked(true);
        r.bufs.use_check_output(storage.data());
        r.frames_ring.count_frame();  // frame 1
    }
    // Takes the pointer back so that the renderer does not hold on to the test's memory while the
    // fixture is torn down.
    void TearDown() override { r.bufs.use_check_output(nullptr); }

    // Adds a draw of one vertex to slot 0, with the CPU's result in the reference list and the
    // GPU's in the check buffer. The two are paired by position, so the lists must grow together.
    void add(std::uint32_t vertex_type, const GpuVertex& ref, const float out[12]) {
        auto& s = r.frames_ring.slot(0);
        // Counted in groups of four floats, three groups to a vertex. The second draw gets first =
        // 3, so its 12 floats (48 bytes) start at float 3 x 4 = 12. It has to be worked out before
        // the push below changes the list's size.
        const std::uint32_t first = std::uint32_t(s.checked_draws.size()) * 3;
        s.checked_draws.push_back(
            {first, std::uint32_t(s.reference_vertices.size()), 1, vertex_type});
        s.reference_vertices.push_back(ref);
        s.vertex_checked.push_back(1);
        std::memcpy(storage.data() + first * 4, out, 48);
    }

    // Declared before the renderer, so it is destroyed after it.
    std::vector<float> storage;
    VulkanRenderer::Impl r;
};

TEST_F(DecodeCheck, ExactRoundingAndColourSteps) {
    GpuVertex v;
    v.x = 100;
    v.y = -50;
    v.z = 0.5f;
    v.u = 0.25f;
    v.v = 0.75f;
    v.nx = 1;
    v.color[0] = 128;
    // Lays a vertex out in the order the check buffer uses: position and u, then normal and v,
    // then the colour scaled from bytes to 0..1. The array is static and each call overwrites it,
    // which works because add() copies the floats before the next call.
    auto out_of = [](const GpuVertex& g, float dx, float dred) {
        static float o[12];
        const float values[12] = {g.x + dx,
                                  g.y,
                                  g.z,
                                  g.u,
                                  g.nx,
                                  g.ny,
                                  g.nz,
                                  g.v,
                                  g.color[0] / 255.0f + dred,
                                  g.color[1] / 255.0f,
                                  g.color[2] / 255.0f,
                                  g.color[3] / 255.0f};
        std::memcpy(o, values, sizeof o);
        return o;
    };
    // The tolerance is relative to the size of the position, here 100. An offset of 100 x 0.9e-6 =
    // 0.00009 stays under 0.0001 and counts as rounding. An offset of 0.0009 passes only under the
    // skinned limit of 0.001.
    add(0, v, out_of(v, 0, 0));                  // exact
    add(0, v, out_of(v, 100 * 0.9e-6f, 0));      // within 1e-6 of the position group
    add(0x200, v, out_of(v, 100 * 0.9e-5f, 0));  // skinned: within 1e-5
    add(0, v, out_of(v, 100 * 0.9e-5f, 0));      // unskinned: 1e-5 is too much
    add(0, v, out_of(v, 0, 1.0f / 255.0f));      // one colour step
    r.draw_rec.compare_gpu_decode(r.bufs, r.frames_ring.slot(0), r.frames_ring.frame_number());
    const auto& t = r.draw_rec.check_tally();
    // Each vertex falls into exactly one class: 1 exact + 2 within rounding + 2 differed = 5.
    EXPECT_EQ(t.draws, 5u);
    EXPECT_EQ(t.vertices, 5u);
    EXPECT_EQ(t.exact, 1u);
    EXPECT_EQ(t.within_rounding, 2u);
    EXPECT_EQ(t.differed, 2u);
    // The second index is the float's place in the vertex: 8 is red, from the draw one colour step
    // off, and 0 is x, from the unskinned draw with the larger offset.
    EXPECT_EQ(t.mismatches[0][8], 1u);
    EXPECT_EQ(t.mismatches[1][0], 1u);
    // The comparison empties the slot's list, so the same draws are not counted again when the
    // slot is reused.
    EXPECT_TRUE(r.frames_ring.slot(0).checked_draws.empty());
}

// A texture is taken from a render target only if guest memory still holds what the snapshot
// recorded. Otherwise the game has written there since, and the target's image would be stale.
TEST(FramebufferTexture, RecognisesOnlyUnchangedWholePixelOffsets) {
    quorvex::GuestMemory memory(32u << 20);
    VulkanRenderer::Impl r;
    const std::uint32_t base = 0x04000000;
    // A reference to the renderer's own entry, which is why the lookup can be checked by address
    // further down.
    VulkanRenderer::Impl::Target& t = r.fbs.targets()[base];
    t.layouts_initialized = true;
    t.format = 1;  // 16-bit
    t.stride = 512;
    t.content_version = 1;
    // One 32-bit sample for every 256 bytes: 512 pixels x 2 bytes x 272 rows = 278528 bytes, which
    // makes 1088 samples.
    t.snapshot.assign(512 * 2 * 272 / 256, 0);
    for (std::size_t i = 0; i < t.snapshot.size(); ++i) {
        // The samples all differ, so one compared at the wrong offset would not match by chance.
        t.snapshot[i] = std::uint32_t(i * 7 + 1);
        memory.store32(base + 256 * std::uint32_t(i), t.snapshot[i]);
    }
    TextureState tex;
    tex.format = 1;
    tex.buffer_width = 512;
    tex.width = 64;
    tex.height = 64;
    // Row 10, column 20, at two bytes a pixel: 10280 bytes past the base. The lookup undoes this:
    // 10280 / 2 = 5140, and 5140 = 10 x 512 + 20.
    tex.address = base + (10 * 512 + 20) * 2;
    auto found = r.fbs.find_texture(memory, tex);
    ASSERT_EQ(found.target, &t);
    EXPECT_EQ(found.x, 20u);
    EXPECT_EQ(found.y, 10u);

    TextureState odd = tex;
    // Offset 10281 falls in the middle of a 16-bit pixel, so no whole x describes it.
    odd.address += 1;
    EXPECT_EQ(r.fbs.find_texture(memory, odd).target, nullptr);

    TextureState far = tex;
    // From column 480 a texture 64 pixels wide would reach column 544, past the 512 pixel stride.
    far.address = base + 480 * 2;  // pixel (480, 0)
    EXPECT_EQ(r.fbs.find_texture(memory, far).target, nullptr);

    // Byte 25600 is row 25, column 0, to the left of the texture's columns 20 to 83 but between
    // its first and last byte. The check therefore goes by address range, and a write beside the
    // texture is enough to refuse it.
    memory.store32(base + 256 * 100, 0xDEADBEEF);  // inside the texture's bytes
    EXPECT_EQ(r.fbs.find_texture(memory, tex).target, nullptr);
}

// The same bytes read as swizzled and as linear give different images, so two such textures must
// not share a cache entry.
TEST(TextureKeyInput, TheSwizzleFlagIsPartOfTheKeyAndOrdersLast) {
    using Key = VulkanRenderer::Impl::TextureKeyInput;
    Key a{0x04100000, 512, 256 << 16 | 256, 3, 0, 0, 0};
    Key b = a;
    b.swizzled = 1;
    Key c = a;
    c.clut_format = 1;
    EXPECT_NE(a, b);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);  // an earlier field decides before the flag
}

TEST(Renderer, NeverInitialisedAnswersWithoutSdlOrVulkan) {
    VulkanRenderer renderer;
    EXPECT_FALSE(renderer.available());
    EXPECT_EQ(renderer.device_name(), "");
    EXPECT_EQ(renderer.display_refresh(), 0.0f);
    EXPECT_FALSE(renderer.camera().valid);
    EXPECT_FALSE(renderer.capture_frame("never.bmp"));
    // Nothing is returned here to compare. The calls pass by coming back without touching a device
    // or window that was never made.
    renderer.begin_frame();
    renderer.begin_display_list();
    std::string error;
    EXPECT_FALSE(renderer.initialize_ui(error));
    EXPECT_EQ(error, "no renderer");
    EXPECT_EQ(renderer.impl().texcache.pack_applied(), false);
    // All bits set marks that no scene has been seen yet; 0 would look like a real frame number.
    EXPECT_EQ(renderer.impl().texcache.last_scene_frame(), ~0ull);
}

TEST(FolderWriteTest, NewFoldersYesFilesNoAndNoProbeLeft) {
    // The process id keeps test runs at the same time out of each other's folders, and the removal
    // clears what an earlier run with the same id left behind.
    const auto base =
        std::filesystem::temp_directory_path() / ("skrq-write-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    const auto folder = base / "a" / "b";
    EXPECT_TRUE(folder_writable(folder.string()));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(folder / ".write-test"));
    // The temporary stream closes at the end of the statement, so the file is on disk before it is
    // tested as a folder.
    std::ofstream(base / "file") << "x";
    EXPECT_FALSE(folder_writable((base / "file").string()));
    std::filesystem::remove_all(base);
}

// Takes the place of the Vulkan command that writes a marker. There is no command buffer here, and
// since it writes nothing, the marker words keep the values the test gives them.
void do_nothing_marker(VkCommandBuffer, VkPipelineStageFlagBits, VkBuffer, VkDeviceSize,
                       std::uint32_t) {}

TEST(Breadcrumbs, LabelsWrapAroundTheRing) {
    VulkanRenderer::Impl r;
    r.core.use_breadcrumbs(do_nothing_marker, nullptr);
    for (int i = 0; i < 1025; ++i)
        r.core.breadcrumb(VK_NULL_HANDLE, "step " + std::to_string(i + 1),
                          r.frames_ring.frame_number());
    EXPECT_EQ(r.core.breadcrumbs().count, 1025u);
    // Markers are numbered from 1 and the label's place is the number modulo 1024, so marker 1025
    // overwrites the label of marker 1. The count itself does not wrap.
    EXPECT_EQ(r.core.breadcrumbs().labels[1], "step 1025 (frame 0)");
}

TEST(BreadcrumbsDeathTest, LostDeviceListsTheMarkersAndExitsWithThree) {
    // The threadsafe style runs the test binary afresh for the child instead of going on from a
    // bare fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        dup2(2, 1);  // the report goes to standard output; the death test reads standard error
        VulkanRenderer::Impl r;
        std::uint32_t words[2] = {0, 0};
        r.core.use_breadcrumbs(do_nothing_marker, words);
        r.core.breadcrumb(VK_NULL_HANDLE, "frame begins", r.frames_ring.frame_number());
        r.core.breadcrumb(VK_NULL_HANDLE, "render pass into 0x04000000",
                          r.frames_ring.frame_number());
        r.core.breadcrumb(VK_NULL_HANDLE, "present", r.frames_ring.frame_number());
        // Set by hand as a GPU would leave them: word 0 is the last marker reached, word 1 the
        // last one finished. Markers up to 2 are therefore done, and 3, reached but not finished,
        // is busy.
        words[0] = 3;
        words[1] = 2;
        r.core.device_lost("the wait for a frame two back");
    };
    // The expected text is a regular expression, hence the escaped brackets. The report must end
    // the process itself: if device_lost() returned, the exit code would not be 3 and the test
    // would fail.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(3),
                "\\[render\\] the GPU stopped responding \\(VK_ERROR_DEVICE_LOST\\) in the wait "
                "for a frame two back\n"
                "\\[render\\] breadcrumbs: last finished 2 render pass into 0x04000000 \\(frame "
                "0\\); last reached 3 present \\(frame 0\\); last recorded 3\n"
                "\\[render\\]   1 done frame begins \\(frame 0\\)\n"
                "\\[render\\]   2 done render pass into 0x04000000 \\(frame 0\\)\n"
                "\\[render\\]   3 busy present \\(frame 0\\)\n");
}

// The parts keep their state to themselves; what they answer after each action.
VkPipeline pipeline_handle(std::uintptr_t n) { return reinterpret_cast<VkPipeline>(n); }

// The handles are made-up numbers, which is fine because the cache only stores and compares them
// here and no device sees them.
TEST(PipelineLookup, TheLastThenTheMadeThenThePrewarmedAndNoneForANewKey) {
    PipelineCache cache;
    PipelineKey a, b;
    a.depth_func = 1;
    b.depth_func = 2;
    EXPECT_EQ(cache.find(a), VK_NULL_HANDLE);
    EXPECT_EQ(cache.add_new(a, pipeline_handle(0x10), 1000), pipeline_handle(0x10));
    EXPECT_EQ(cache.new_pipelines(), 1u);
    EXPECT_EQ(cache.find(a), pipeline_handle(0x10));
    EXPECT_EQ(cache.made(a), pipeline_handle(0x10));
    // A pipeline that could not be made is counted, not kept.
    EXPECT_EQ(cache.add_new(b, VK_NULL_HANDLE, 1000), VK_NULL_HANDLE);
    EXPECT_EQ(cache.new_pipelines(), 2u);
    EXPECT_EQ(cache.made(b), VK_NULL_HANDLE);
    EXPECT_EQ(cache.find(b), VK_NULL_HANDLE);
    // One made for the prewarm is taken from it once, then it is among the made ones.
    int makes = 0;
    const auto make = [&](const PipelineKey&) {
        ++makes;
        return pipeline_handle(0x20 + makes);
    };
    cache.hand_to_prewarm(b, make);
    EXPECT_EQ(makes, 1);
    EXPECT_TRUE(cache.prewarm_started());
    // The lookup itself takes the pipeline out of the prewarm, so find() changes the cache. The
    // handle is 0x20 + 1, from the one call to make.
    EXPECT_EQ(cache.find(b), pipeline_handle(0x21));
    EXPECT_EQ(cache.prewarm_taken(), 1u);
    EXPECT_EQ(cache.made(b), pipeline_handle(0x21));
    // A made one handed over moves: nothing new is made and the prewarm gives it back.
    cache.hand_to_prewarm(a, make);
    EXPECT_EQ(makes, 1);
    EXPECT_EQ(cache.made(a), VK_NULL_HANDLE);
    EXPECT_EQ(cache.find(a), pipeline_handle(0x10));
    EXPECT_EQ(cache.prewarm_taken(), 2u);
    // Still the two from add_new(): pipelines that come from the prewarm do not count as new ones.
    EXPECT_EQ(cache.new_pipelines(), 2u);
}

TEST(FrameRingSlots, AdvanceFollowsTheSlotsAndSegmentsNeedTimestamps) {
    FrameRing ring;
    for (std::uint32_t i = 0; i < 2; ++i) {
        // Different numbers for each slot, so that an accessor answering from the wrong slot shows
        // up.
        ring.slot(i).commands = reinterpret_cast<VkCommandBuffer>(std::uintptr_t(0x100 + i));
        ring.slot(i).fence = reinterpret_cast<VkFence>(std::uintptr_t(0x200 + i));
    }
    EXPECT_EQ(ring.frames_in_flight(), 2u);
    // The ring starts on slot 0 and advance() moves before it answers, so the first slot handed
    // out is 1.
    for (std::uint32_t want : {1u, 0u, 1u}) {
        EXPECT_EQ(&ring.advance(), &ring.slot(want));
        EXPECT_EQ(ring.slot_index(), want);
        EXPECT_EQ(&ring.current(), &ring.slot(want));
        EXPECT_EQ(ring.commands(), ring.slot(want).commands);
        EXPECT_EQ(ring.fence(), ring.slot(want).fence);
    }
    // A pass left open on purpose, to show that start_frame() clears it.
    ring.open_pass();
    ring.start_frame();  // a new frame has no pass open
    EXPECT_TRUE(ring.in_frame());
    EXPECT_FALSE(ring.in_pass());
    ring.open_pass();
    EXPECT_TRUE(ring.in_pass());
    ring.close_pass();
    ring.end_frame();
    EXPECT_FALSE(ring.in_pass());
    EXPECT_FALSE(ring.in_frame());
    // Without the timestamp pool nothing is written.
    ring.start_timers(VK_NULL_HANDLE);
    ring.begin_segment(VK_NULL_HANDLE);
    ring.end_segment(VK_NULL_HANDLE);
    EXPECT_EQ(ring.current().queries_written, 0u);
    ring.count_frame();
    ring.count_frame();
    // Only count_frame() moves the number; the three advances and the started frame above left it
    // at 0.
    EXPECT_EQ(ring.frame_number(), 2u);
}

// Region n covers the bytes from n x size up to (n + 1) x size in both the vertex and the index
// buffer, so entering one has to move both offsets and both limits.
TEST(VertexRegions, EnteringARegionPlacesBothBuffersAndUseMovesWithin) {
    GpuResources bufs;
    bufs.enter_region(2);
    EXPECT_EQ(bufs.region(), 2u);
    EXPECT_EQ(bufs.vertex_offset(), 2 * vertex_region_size);
    EXPECT_EQ(bufs.vertex_limit(), 3 * vertex_region_size);
    EXPECT_EQ(bufs.index_offset(), 2 * index_region_size);
    EXPECT_EQ(bufs.index_limit(), 3 * index_region_size);
    // Counted in bytes: the offset goes to 6 past the region's start, and aligning to 4 rounds
    // that up to 8.
    bufs.use_indices(6);
    bufs.align_indices(4);
    EXPECT_EQ(bufs.index_offset(), 2 * index_region_size + 8);
    bufs.align_indices(4);  // aligned already
    EXPECT_EQ(bufs.index_offset(), 2 * index_region_size + 8);
    // Takes an absolute offset in the buffer, not a length, unlike use_indices().
    bufs.use_vertices_to(bufs.vertex_offset() + 100);
    EXPECT_EQ(bufs.vertex_offset(), 2 * vertex_region_size + 100);
    bufs.advance_next_region();
    EXPECT_EQ(bufs.next_region(), 0u);  // the regions wrap after three
    bufs.enter_region(0);
    bufs.advance_next_region();
    EXPECT_EQ(bufs.next_region(), 1u);
    // Choosing the next region leaves the current offsets alone; they move only when a region is
    // entered.
    EXPECT_EQ(bufs.vertex_offset(), 0u);
}

TEST(GameCameraViews, TheMostDrawnViewGivesTheCameraAndFrameEndKeepsTheReading) {
    GameCameras cams;
    float a[16] = {}, b[16] = {};
    // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal, so both start as identity matrices.
    // Element 12 then moves b by 1 along x.
    for (int i = 0; i < 16; i += 5) a[i] = b[i] = 1;
    b[12] = 1;
    cams.count_view(a, 3);
    cams.count_view(b, 2);
    cams.count_view(b, 2);  // the same view adds up
    ASSERT_EQ(cams.views().size(), 2u);
    EXPECT_EQ(cams.views()[0].second, 3u);
    EXPECT_EQ(cams.views()[1].second, 4u);
    cams.read_camera();
    ASSERT_TRUE(cams.camera().valid);
    // The view b wins with 2 + 2 = 4 draws against 3. It shifts the world by +1 in x, so the eye
    // sits at -1; a would have put it at 0.
    EXPECT_EQ(cams.camera().eye[0], -1.0f);
    cams.end_frame();
    EXPECT_FALSE(cams.has_views());
    // With no views counted since the frame ended, reading again must keep the last camera rather
    // than invalidate it.
    cams.read_camera();
    EXPECT_TRUE(cams.camera().valid);
    EXPECT_EQ(cams.camera().eye[0], -1.0f);
}

// bind_pipeline() answers whether the caller has to record a bind. Forgetting is needed when a new
// command buffer begins, because Vulkan does not carry bound pipelines over from another one.
TEST(DrawRecordingState, PipelinesBindOnChangeAndVerticesAreTraced) {
    DrawRecording rec;
    EXPECT_TRUE(rec.bind_pipeline(pipeline_handle(0x10)));
    EXPECT_FALSE(rec.bind_pipeline(pipeline_handle(0x10)));
    EXPECT_TRUE(rec.bind_pipeline(pipeline_handle(0x20)));
    rec.forget_pipeline();
    EXPECT_TRUE(rec.bind_pipeline(pipeline_handle(0x20)));
    rec.trace_vertex({0, 0, 0, -1});        // behind the eye
    rec.trace_vertex({0.5f, -0.5f, 0, 1});  // on the screen
    rec.trace_vertex({4, 0, 0, 2});         // in front, off the screen
    rec.trace_draw_into(0x04000000);
    rec.trace_draw_into(0x04000000);
    EXPECT_EQ(rec.traced().vertices, 3u);
    EXPECT_EQ(rec.traced().behind, 1u);
    EXPECT_EQ(rec.traced().onscreen, 1u);
    // Bounds are taken after dividing by w. The vertex behind the eye is left out, or its x of 0
    // would be the minimum. The one off the screen does count: 4 / 2 = 2 is the maximum.
    EXPECT_EQ(rec.traced().bounds_min[0], 0.5f);
    EXPECT_EQ(rec.traced().bounds_max[0], 2.0f);
    EXPECT_EQ(rec.traced().bounds_min[1], -0.5f);
    EXPECT_EQ(rec.traced().transformed_draws.at(0x04000000), 2u);
    rec.reset_traced();
    EXPECT_EQ(rec.traced().vertices, 0u);
    // The minimum starts huge so that the first vertex traced replaces it.
    EXPECT_EQ(rec.traced().bounds_min[0], 1e30f);
    EXPECT_TRUE(rec.traced().transformed_draws.empty());
}

TEST(FramebufferTargetState, PassesTargetsAndTheCollectedFrame) {
    FramebufferTargets fbs;
    EXPECT_EQ(fbs.take_collected(), nullptr);
    fbs.enter_pass(0x04000000);
    EXPECT_EQ(fbs.pass_address(), 0x04000000u);
    fbs.leave_pass();
    EXPECT_EQ(fbs.pass_address(), 0u);
    // Leaving a pass clears only the pass address. The last target is kept, and an upload can
    // change it without any pass.
    EXPECT_EQ(fbs.last_target_address(), 0x04000000u);
    fbs.note_upload(0x04088000);
    EXPECT_EQ(fbs.last_target_address(), 0x04088000u);
    fbs.targets()[0x04000000].stride = 1024;
    ASSERT_NE(fbs.find(0x04000000), nullptr);
    // find() does not create an entry, and noting an upload did not make one either; only the []
    // above did.
    EXPECT_EQ(fbs.find(0x04088000), nullptr);
    // Hands the old targets to the caller and sets the new render extent in one step, so no target
    // of the old size stays in the map.
    const auto old = fbs.take_targets({480, 272});
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old.at(0x04000000).stride, 1024u);
    EXPECT_TRUE(fbs.targets().empty());
    EXPECT_EQ(fbs.render_extent(), (Extent{480, 272}));
    // Each call uses up a number, starting at 1, so two draws never get the same version.
    EXPECT_EQ(fbs.next_draw_version(), 1u);
    EXPECT_EQ(fbs.next_draw_version(), 2u);
}

}  // namespace
}  // namespace varnel::gpu
