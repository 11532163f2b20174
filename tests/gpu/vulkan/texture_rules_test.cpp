// The texture cache's and the frame store's rules that need no device: worker counts, the cache
// limit setting, 16-bit packing, and the fast and pixel-by-pixel stores on guest memory.
#include <gtest/gtest.h>

#include <random>

#include "gpu/vulkan/frame_store.h"
#include "gpu/vulkan/renderer_impl.h"
#include "gpu/vulkan/texture_decode_pool.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {
namespace {

// Half the threads, rounded down and kept within 1 to 3: 5 threads give 2 workers, 64 give 3, and
// 0 still gives 1.
TEST(TextureRules, DecodeWorkersAreHalfTheThreadsUpToThree) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2},
                                                             {5, 2}, {6, 3}, {8, 3}, {64, 3}};
    for (auto [threads, workers] : cases)
        EXPECT_EQ(decode_worker_count(threads), workers) << threads;
}

// A value out of range falls back to the default and is not moved to the nearest limit: "0" gives
// 1024, not 1. Trailing characters spoil the whole value, so "12x" does not count as 12.
TEST(TextureRules, CacheLimitAcceptsOneTo1024) {
    const std::pair<std::optional<std::string>, std::uint32_t> cases[] = {
        {std::nullopt, 1024}, {"1", 1},     {"0", 1024},  {"5000", 1024},
        {"1024", 1024},       {"300", 300}, {"-2", 1024}, {"12x", 1024}};
    for (const auto& [setting, limit] : cases)
        EXPECT_EQ(texture_cache_limit(setting), limit) << setting.value_or("(unset)");
}

TEST(TextureRules, DecodePoolFinishesEveryJobAndHelpsWhileWaiting) {
    // One worker against sixteen jobs builds up a queue, so the waits below start while jobs may
    // still be unfinished.
    DecodePool pool(1);
    std::vector<std::shared_ptr<DecodeJob>> jobs;
    for (int i = 0; i < 16; ++i) {
        auto job = std::make_shared<DecodeJob>();
        job->snapshot.state.width = 4;
        job->snapshot.state.height = 4;
        // The sizes must agree: 4 texels of 4 bytes make a stride of 16, and 4 rows make the 64
        // bytes assigned below. Each job is filled with its own number, so its result can be told
        // apart.
        job->snapshot.state.format = 3;
        job->snapshot.stride = 16;
        job->snapshot.texels.assign(64, std::uint8_t(i));
        pool.push(job);
        jobs.push_back(job);
    }
    for (auto& job : jobs) {
        pool.wait(job);
        ASSERT_TRUE(job->done);
        EXPECT_TRUE(job->ok);
        ASSERT_EQ(job->texels.size(), 16u);
    }
    // Job 5 holds only bytes of value 5, so a texel of four of them shows that the result came
    // from its own snapshot.
    EXPECT_EQ(jobs[5]->texels[0], 0x05050505u);
}

TEST(FrameStore, PacksTheTopBitsOfEachChannel) {
    // From the low byte up: red 255, green 128, blue 7, alpha 255. Blue 7 lies below the bits that
    // the 16-bit formats keep, so it must come out as 0.
    const std::uint32_t pixel = 255u | 128u << 8 | 7u << 16 | 255u << 24;
    // Five, six and five bits: red 255 >> 3 = 31, green 128 >> 2 = 32 shifted up by 5 = 0x400,
    // together 0x041F.
    EXPECT_EQ(pack_pixel(0, pixel), 0x041F);
    // Five bits a colour and one of alpha: 31, then 16 << 5 = 0x200, then 0x8000 for alpha,
    // together 0x821F.
    EXPECT_EQ(pack_pixel(1, pixel), 0x821F);
    EXPECT_EQ(pack_pixel(2, pixel), 0xF08F);
    // An alpha of 0x7F is just under half, so the single alpha bit stays clear: the top bit is
    // taken and nothing is rounded up.
    EXPECT_EQ(pack_pixel(1, 0x7FFFFFFF) >> 15, 0);
}

// A store of one frame into fresh guest memory; the bytes of the framebuffer's range.
std::vector<std::uint8_t> stored(VulkanRenderer::Impl::WritebackFrame frame,
                                 const std::vector<std::uint32_t>& pixels, bool slow) {
    quorvex::GuestMemory memory(32u << 20);
    // The frame has 272 rows: at 4 bytes a pixel that is stride * 1088 bytes, at 2 bytes stride *
    // 544. The range spans the full stride, so it includes the bytes beyond the visible 480
    // pixels.
    const std::uint64_t n = std::uint64_t(frame.stride) * (frame.format == 3 ? 1088 : 544);
    // The fill pattern makes any byte the store did not write recognisable in the result.
    for (std::uint64_t i = 0; i < n; i += 4)
        memory.store32(frame.address + std::uint32_t(i), 0xA5A5A5A5u);
    VulkanRenderer::Impl r;
    r.fbs.set_slow_store(slow);
    r.fbs.store_frame(memory, frame, pixels.data());
    std::vector<std::uint8_t> out(n);
    memory.copy_out(frame.address, out);
    return out;
}

TEST(FrameStore, FastAndPixelByPixelStoresWriteTheSameBytes) {
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::uint32_t> pixels(480 * 272);
    for (std::uint32_t format = 0; format < 4; ++format) {
        for (std::uint32_t& p : pixels) p = random();
        // RAM and VRAM; 512 and an odd stride.
        for (auto [address, stride] : {std::pair{0x08100000u, 512u}, {0x04000000u, 481u}}) {
            const VulkanRenderer::Impl::WritebackFrame frame{address, stride, format};
            const auto fast = stored(frame, pixels, false);
            const auto slow = stored(frame, pixels, true);
            // The comparison covers the row padding too, so a fast path that copies whole strides
            // would fail here.
            ASSERT_EQ(fast, slow) << "format " << format << " stride " << stride;
            const std::uint32_t bpp = format == 3 ? 4 : 2;
            // Row 1, pixel 3, and the untouched bytes past 480 of row 0.
            const std::size_t at = (std::size_t(stride) + 3) * bpp;
            if (format == 3) {
                // The source is packed 480 pixels to a row while guest memory uses the stride, so
                // the same pixel is index 483 in one and stride + 3 in the other.
                EXPECT_EQ(std::uint32_t(fast[at] | fast[at + 1] << 8 | fast[at + 2] << 16 |
                                        std::uint32_t(fast[at + 3]) << 24),
                          pixels[480 + 3]);
            } else {
                EXPECT_EQ(std::uint16_t(fast[at] | fast[at + 1] << 8),
                          pack_pixel(format, pixels[480 + 3]));
            }
            if (stride > 480) {
                EXPECT_EQ(fast[480 * bpp], 0xA5);
            }
        }
    }
}

TEST(FrameStore, AnUnmappedRangeStoresNothingAndLeavesTheFingerprintEmpty) {
    quorvex::GuestMemory memory(32u << 20);
    VulkanRenderer::Impl r;
    // Indexing creates the target if it is not there, so the store finds an entry at this address.
    VulkanRenderer::Impl::Target& t = r.fbs.targets()[0x0C000000];
    std::vector<std::uint32_t> pixels(480 * 272, 0xFFFFFFFFu);
    EXPECT_NO_THROW(r.fbs.store_frame(memory, {0x0C000000, 512, 3}, pixels.data()));
    // The last rows would run past the end of RAM.
    EXPECT_NO_THROW(r.fbs.store_frame(memory, {0x09FF0000, 512, 3}, pixels.data()));
    // The frame's first rows do lie in RAM, yet its first word is still zero: a range that does
    // not fit is refused whole, not written up to the end.
    EXPECT_EQ(memory.load32(0x09FF0000), 0u);
    snapshot_guest_words(memory, 0x0C000000, t);
    EXPECT_TRUE(t.snapshot.empty());
}

TEST(FrameStore, TheFingerprintIsOneWordPer256BytesAndIsTakenAgainAfterAStore) {
    quorvex::GuestMemory memory(32u << 20);
    VulkanRenderer::Impl r;
    VulkanRenderer::Impl::Target& t = r.fbs.targets()[0x04000000];
    // The size of the fingerprint follows from stride and format, so both are set before it is
    // taken. At 2 bytes a pixel, 512 * 2 * 272 = 278528 bytes give 1088 words.
    t.stride = 512;
    t.format = 1;
    snapshot_guest_words(memory, 0x04000000, t);
    ASSERT_EQ(t.snapshot.size(), 512u * 544 / 256);
    std::vector<std::uint32_t> pixels(480 * 272, 0xFFFFFFFFu);
    r.fbs.store_frame(memory, {0x04000000, 512, 1}, pixels.data());
    // White packs to 0xFFFF in this format, so two pixels fill the word. Seeing it here without
    // another snapshot call shows that store_frame refreshed the fingerprint itself.
    EXPECT_EQ(t.snapshot[0], 0xFFFFFFFFu);
    EXPECT_EQ(t.snapshot[1], memory.load32(0x04000100));
}

}  // namespace
}  // namespace varnel::gpu
