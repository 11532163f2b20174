// Framebuffer emulation on lavapipe with real guest memory: CPU-drawn frames into targets, fill
// mode, resizes, write-back at flips and before block transfers, and framebuffer textures.
#include "gpu/vulkan/perf_state.h"
#include "runtime/memory/memory.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

using test::vram;

// Packs red, green and blue from the low byte up, under a full alpha. Over 60 x 34 blocks red
// peaks at 59 * 4 = 236 and green at 33 * 7 = 231, so neither spills into the next channel and no
// two blocks share a colour. Block (5, 3) gives red 20, green 21 and blue (5 ^ 3) * 13 = 78, which
// is 0xFF4E1514.
std::uint32_t block_color(std::uint32_t bx, std::uint32_t by) {
    return 0xFF000000u | (bx * 4) | (by * 7) << 8 | ((bx ^ by) * 13 & 0xFF) << 16;
}

// 8 x 8 solid blocks, each its own colour.
std::vector<std::uint32_t> block_picture(std::uint32_t width, std::uint32_t height,
                                         std::uint32_t stride) {
    // Pixels between width and stride stay bright green, so an upload that confused the two would
    // shear the picture or let green into it.
    std::vector<std::uint32_t> p(std::size_t(stride) * height, 0xFF00FF00u);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) p[y * stride + x] = block_color(x / 8, y / 8);
    return p;
}

// Tests either upload a host picture and read the target back, or use drawn_target() to stand in
// for a guest draw. Both kinds look into the renderer's own state through r().
class Framebuffers : public test::RendererTest {
protected:
    // Ends the frame and waits for the device.
    void finish() {
        test::end_frame(r());
        vkDeviceWaitIdle(r().core.device());
    }
    // A target drawn with a solid colour and fingerprinted as a draw into it would be.
    Impl::Target& drawn_target(std::uint32_t address, std::uint32_t color,
                               std::uint32_t stride = 512, std::uint32_t format = 3) {
        // Opens a frame only when none is running, so a test may prepare several targets within
        // one frame.
        if (!r().frames_ring.in_frame()) renderer.begin_frame();
        test::begin_pass(r(), address, 0);
        test::clear_pass(r(), color);
        end_pass(r().frames_ring, r().draw_rec, r().bufs);
        Impl::Target& t = r().fbs.targets().at(address);
        // A cleared pass leaves out what a guest draw would record, so it is filled in by hand.
        // Stride and format come before the fingerprint, which is taken for the target as
        // described here. The new version then marks the content as newer than any copy made of
        // it.
        t.stride = stride;
        t.format = format;
        snapshot_guest_words(memory, address, t);
        t.content_version = r().fbs.next_draw_version();
        return t;
    }
    // Reads one pixel at the centre of each sampled block, away from edges where scaling could mix
    // neighbours. At scale 2, block (5, 3) is read at x = (5 * 8 + 4) * 2 = 88 and y = (3 * 8 + 4)
    // * 2 = 56.
    void expect_blocks(const Impl::Target& t, std::uint32_t scale) {
        const auto pixels = r().fbs.read_image(r().core, t);
        ASSERT_EQ(pixels.size(), std::size_t(480 * scale) * 272 * scale);
        // Steps of 3 rows and 5 columns give 12 x 12 samples, spread far enough to catch a
        // shifted, flipped or cropped picture.
        for (std::uint32_t by = 0; by < 34; by += 3)
            for (std::uint32_t bx = 0; bx < 60; bx += 5) {
                const std::uint32_t x = (bx * 8 + 4) * scale, y = (by * 8 + 4) * scale;
                ASSERT_EQ(pixels[std::size_t(y) * 480 * scale + x], block_color(bx, by))
                    << bx << "," << by;
            }
    }
};

TEST_F(Framebuffers, AnUploadedFrameReadsBackAtBlockCentres) {
    // The guest's 480 x 272 picture at scale 2, the factor later given to expect_blocks().
    EXPECT_EQ(renderer.target_size(), (std::pair<std::uint32_t, std::uint32_t>(960, 544)));
    const auto picture = block_picture(480, 272, 512);
    renderer.upload_frame(vram, picture.data(), 480, 272, 512);
    finish();
    const Impl::Target& t = r().fbs.targets().at(vram);
    EXPECT_TRUE(t.layouts_initialized);
    // No guest words are fingerprinted for an upload: the pixels came from a host array, and guest
    // memory was not written.
    EXPECT_TRUE(t.snapshot.empty());
    EXPECT_EQ(r().fbs.last_target_address(), vram);
    expect_blocks(t, 2);

    // A resize keeps the picture.
    ::testing::internal::CaptureStdout();
    // Going from scale 2 to 3 has to carry the existing pixels over into a 1440 x 816 image, as no
    // second upload follows.
    renderer.set_internal_scale(3);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[render] internal resolution 1440x816\n"), std::string::npos) << out;
    EXPECT_EQ(renderer.target_size(), (std::pair<std::uint32_t, std::uint32_t>(1440, 816)));
    expect_blocks(r().fbs.targets().at(vram), 3);
}

// Both uploads are recorded before the device is waited for. If they shared one source area, the
// white frame would overwrite the blocks before they were copied.
TEST_F(Framebuffers, TwoFramesUploadedInOneFrameKeepTheirOwnPictures) {
    const auto picture = block_picture(480, 272, 480);
    const std::vector<std::uint32_t> white(480 * 272, 0xFFFFFFFFu);
    renderer.upload_frame(vram, picture.data(), 480, 272, 480);
    // 0x88000 bytes is 512 * 4 * 272, one whole 32-bit frame at a stride of 512, so the two
    // targets do not overlap.
    renderer.upload_frame(vram + 0x88000, white.data(), 480, 272, 480);
    finish();
    expect_blocks(r().fbs.targets().at(vram), 2);
    EXPECT_EQ(r().fbs.read_image(r().core, r().fbs.targets().at(vram + 0x88000))[1000],
              0xFFFFFFFFu);
}

TEST_F(Framebuffers, UploadsWithoutPixelsOrWithAShortStrideAreIgnored) {
    const auto picture = block_picture(480, 272, 480);
    // Each call breaks one precondition: a stride one pixel short of the width, zero width, zero
    // height, then a null pointer. A refused upload must not even open a frame, which the last
    // check confirms.
    renderer.upload_frame(vram, picture.data(), 480, 272, 479);
    renderer.upload_frame(vram, picture.data(), 0, 272, 480);
    renderer.upload_frame(vram, picture.data(), 480, 0, 480);
    renderer.upload_frame(vram, nullptr, 480, 272, 480);
    EXPECT_TRUE(r().fbs.targets().empty());
    EXPECT_FALSE(r().frames_ring.in_frame());
}

TEST_F(Framebuffers, AFrameLargerThanTheDeviceAllowsIsNotUploaded) {
    // One pixel past the device's limit, whatever that limit is.
    const std::uint32_t width = r().core.properties().limits.maxImageDimension2D + 1;
    const std::uint32_t pixel = 0;
    ::testing::internal::CaptureStderr();
    // One row: the pixels are never read when the upload image cannot exist.
    renderer.upload_frame(vram, &pixel, width, 1, width);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the reason in brackets free to vary.
    EXPECT_EQ(err.rfind("Renderer: cannot upload frames (", 0), 0u) << err;
    EXPECT_TRUE(r().fbs.targets().empty());
    EXPECT_EQ(r().fbs.upload_image(), VK_NULL_HANDLE);
}

TEST_F(Framebuffers, FillModeCentresTheFrameBetweenBlackBars) {
    r().win.set_aspect(settings::Aspect::fill);
    ::testing::internal::CaptureStdout();
    // The picture keeps its shape at 960 x 544, which leaves (1280 - 960) / 2 = 160 black columns
    // on each side. White therefore covers columns 160 to 1119.
    r().resize_targets({1280, 544});
    ::testing::internal::GetCapturedStdout();
    const std::vector<std::uint32_t> white(480 * 272, 0xFFFFFFFFu);
    renderer.upload_frame(vram, white.data(), 480, 272, 480);
    finish();
    const auto pixels = r().fbs.read_image(r().core, r().fbs.targets().at(vram));
    ASSERT_EQ(pixels.size(), 1280u * 544);
    // The top, middle and bottom rows show that the bars run the full height and that no bar lies
    // above or below the picture.
    for (std::uint32_t y : {0u, 271u, 543u}) {
        const std::uint32_t* row = pixels.data() + y * 1280;
        EXPECT_EQ(row[0], 0xFF000000u);
        EXPECT_EQ(row[159], 0xFF000000u);
        EXPECT_EQ(row[161], 0xFFFFFFFFu);
        EXPECT_EQ(row[1118], 0xFFFFFFFFu);
        EXPECT_EQ(row[1120], 0xFF000000u);
        EXPECT_EQ(row[1279], 0xFF000000u);
    }
}

TEST_F(Framebuffers, AScaleAbove8ActsAs8) {
    renderer.set_internal_scale(12);
    EXPECT_EQ(r().fbs.internal_scale(), 8);
}

TEST_F(Framebuffers, TheShownFrameReachesGuestMemoryWithinTwoFlips) {
    // Pixel 500 of the first row lies in the padding between the 480 visible pixels and the stride
    // of 512. The write-back has to leave this marker alone.
    memory.store32(vram + 500 * 4, 0xDEADBEEFu);
    drawn_target(vram, 0xFF336699u);
    // Recording only queues the copy in the open frame. Guest memory changes later, in
    // write_back_frame().
    r().fbs.record_writeback(r().core, r().frames_ring, vram);
    EXPECT_TRUE(r().frames_ring.current().writeback_pending);
    test::end_frame(r());
    int flips = 0;
    // Each flip offers the finished copy to guest memory, then runs an empty frame so that the
    // ring moves on. The loop gives up after two flips, and the check below then fails.
    while (memory.load32(vram) != 0xFF336699u && flips < 2) {
        renderer.write_back_frame(memory);
        ++flips;
        if (memory.load32(vram) == 0xFF336699u) break;
        renderer.begin_frame();
        test::end_frame(r());
    }
    EXPECT_EQ(memory.load32(vram), 0xFF336699u);
    // The last visible pixel, row 271 and column 479, shows that the whole height was stored at
    // the guest's stride.
    EXPECT_EQ(memory.load32(vram + 512 * 4 * 271 + 479 * 4), 0xFF336699u);
    EXPECT_EQ(memory.load32(vram + 500 * 4), 0xDEADBEEFu);
    // Stored, the frame is fingerprinted again.
    EXPECT_EQ(r().fbs.targets().at(vram).snapshot[0], 0xFF336699u);
}

TEST_F(Framebuffers, OnlyVideoMemoryTargetsAtLeast480WideAreWrittenBack) {
    // An address outside video memory, with a stride and format that would otherwise do.
    drawn_target(0x08100000, 0xFF0000FFu);
    r().fbs.record_writeback(r().core, r().frames_ring, 0x08100000);
    EXPECT_FALSE(r().frames_ring.current().writeback_pending);
    drawn_target(vram, 0xFF0000FFu, 256);
    r().fbs.record_writeback(r().core, r().frames_ring, vram);
    EXPECT_FALSE(r().frames_ring.current().writeback_pending);
    // Not the target's exact address.
    r().fbs.targets().at(vram).stride = 512;
    // The stride is valid again here, so the address, 4 bytes into the target, is the one thing
    // left to refuse.
    r().fbs.record_writeback(r().core, r().frames_ring, vram + 4);
    EXPECT_FALSE(r().frames_ring.current().writeback_pending);
    EXPECT_EQ(r().fbs.writeback_image(), VK_NULL_HANDLE);
}

TEST_F(Framebuffers, ABlockTransferInsideATargetWritesItBackAtOnce) {
    drawn_target(vram, 0xFF112233u);
    test::end_frame(r());
    // The target covers 512 * 4 * 272 = 0x88000 bytes, so this address is the first one past its
    // end and nothing is stored. The next one, 0x44000 bytes in, falls at row 136, and the whole
    // target is written back, its first word included.
    renderer.read_back_framebuffer(0x04088000, memory);
    EXPECT_EQ(memory.load32(vram), 0u);
    renderer.read_back_framebuffer(0x04044000, memory);
    EXPECT_EQ(memory.load32(vram), 0xFF112233u);
    EXPECT_EQ(memory.load32(vram + 0x44000), 0xFF112233u);
    // The frame was ended before the read-back, which leaves a new one open with no write-back
    // waiting in it.
    EXPECT_TRUE(r().frames_ring.in_frame());
    EXPECT_FALSE(r().frames_ring.current().writeback_pending);
    // The frame goes on after the read-back.
    test::begin_pass(r(), vram, 0);
    finish();
}

TEST_F(Framebuffers, ABlockTransferFromATargetThatCannotBeWrittenBackStoresNothing) {
    // Narrower than the 480 pixels a write-back stores: nothing is recorded, so nothing (and
    // no stale buffer) reaches guest memory.
    drawn_target(vram, 0xFF112233u, 256);
    renderer.read_back_framebuffer(vram, memory);
    EXPECT_EQ(memory.load32(vram), 0u);
    EXPECT_EQ(r().fbs.writeback_image(), VK_NULL_HANDLE);
    finish();
}

TEST_F(Framebuffers, A16BitTargetIsPackedOnTheWayBack) {
    drawn_target(vram, 0xFF0780FFu, 512, 0);
    renderer.read_back_framebuffer(vram, memory);
    // Red 0xFF becomes 31, green 0x80 becomes 32 and blue 0x07 becomes 0, as the low bits are cut
    // off and not rounded. Packed, that is 31 | 32 << 5 = 0x041F.
    EXPECT_EQ(memory.load16(vram), 0x041F);
    // Two bytes a pixel make a row 1024 bytes long, so this is row 100, column 479.
    EXPECT_EQ(memory.load16(vram + 1024 * 100 + 2 * 479), 0x041F);
    finish();
}

TEST_F(Framebuffers, TexturesInsideATargetSampleItsCopyUntilGuestMemoryChanges) {
    Impl::Target& t = drawn_target(vram, 0xFF445566u);
    TextureState s;
    s.enabled = true;
    // Row 10, pixel 20 of the target, which find_texture() has to work back out of the plain
    // address.
    s.address = vram + 4 * (512 * 10 + 20);
    s.format = 3;
    s.buffer_width = 512;
    s.width = 64;
    s.height = 64;
    Impl::FramebufferTexture found = r().fbs.find_texture(memory, s);
    ASSERT_EQ(found.target, &t);
    EXPECT_EQ(found.x, 20u);
    EXPECT_EQ(found.y, 10u);

    // The counter is shared by the process, so the checks compare against its value here.
    const std::uint64_t copies = perf::detail::second.copies;
    const VkDescriptorSet normal = r().fbs.framebuffer_descriptor(
        r().core, r().frames_ring, r().draw_rec, r().bufs, r().texcache, t, false);
    ASSERT_NE(normal, VK_NULL_HANDLE);
    EXPECT_EQ(perf::detail::second.copies, copies + 1);
    // Not drawn since: no new copy; format 0 samples the opaque view.
    const VkDescriptorSet opaque = r().fbs.framebuffer_descriptor(
        r().core, r().frames_ring, r().draw_rec, r().bufs, r().texcache, t, true);
    EXPECT_EQ(opaque, t.sampled_sets[1]);
    EXPECT_NE(opaque, normal);
    EXPECT_EQ(perf::detail::second.copies, copies + 1);
    // Stands in for another draw into the target: a changed version is enough to make the next
    // request copy again.
    t.content_version = r().fbs.next_draw_version();
    r().fbs.framebuffer_descriptor(r().core, r().frames_ring, r().draw_rec, r().bufs, r().texcache,
                                   t, false);
    EXPECT_EQ(perf::detail::second.copies, copies + 2);

    // A 16-bit texture does not match a 32-bit target.
    TextureState sixteen = s;
    sixteen.format = 0;
    EXPECT_EQ(r().fbs.find_texture(memory, sixteen).target, nullptr);
    // The guest overwrites a fingerprinted word inside the texture's bytes.
    memory.store32(vram + 256 * 100, 0x12345678u);
    // Byte 25600 is row 12, pixel 256. It lies right of the texture's own columns, 20 to 83, yet
    // between its first and last byte, and that is enough to drop the match.
    EXPECT_EQ(r().fbs.find_texture(memory, s).target, nullptr);
    finish();
}

}  // namespace
}  // namespace varnel::gpu
