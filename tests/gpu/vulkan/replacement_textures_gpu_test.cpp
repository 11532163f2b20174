// Replacement images on a lavapipe device of their own (no window): budget, upload with its mip
// chain, per-frame pacing, residency and eviction, and Vulkan failures through the fault hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gpu/texpack/mip_chain.h"
#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/replacement_textures.h"
#include "tests/gpu/texpack/texpack_support.h"
#include "tests/gpu/vulkan/headless_device.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Runs ReplacementTextures against a real device without a renderer, except for the last two
// tests, which go through VulkanRenderer. A test usually prepares a Replacement in the decoded
// state, asks descriptor() for it with a frame number, and gets either a descriptor set after an
// upload or a null handle. settle() then lets the copies finish and begins a later frame, which is
// where finished uploads are retired and eviction happens. Contents are checked by copying mip
// levels back through Gpu::read_level, and failures are provoked by a hook that is asked for a
// result under each Vulkan call's name.
constexpr std::uint64_t mib = 1u << 20;

// The device of the tests, with a read-back of resident images.
struct Gpu : test::HeadlessDevice {
    // The texels of one mip level of a resident image (it stays shader-readable afterwards).
    std::vector<std::uint8_t> read_level(VkImage image, std::uint32_t level, std::uint32_t w,
                                         std::uint32_t h) {
        // The width is widened first so that the product is computed in 64 bits; each texel takes
        // 4 bytes.
        const VkDeviceSize size = std::uint64_t{w} * h * 4;
        VkBuffer buffer;
        VkDeviceMemory memory;
        host_buffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, 0, buffer, memory);

        VkCommandBuffer cb = begin_commands();
        VkImageMemoryBarrier b{};
        b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        b.srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
        b.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        b.oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = image;
        // Only the requested level changes layout; the other levels stay shader-readable
        // throughout.
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, 1};
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                             VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
        // Row length and image height stay zero, which Vulkan reads as tightly packed, so row y of
        // the result starts at byte y * w * 4. The callers' offsets depend on this.
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
        copy.imageExtent = {w, h, 1};
        vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
        // Swapping both pairs turns the same barrier into its reverse. It puts the level back into
        // the layout that the next read_level starts from.
        std::swap(b.oldLayout, b.newLayout);
        std::swap(b.srcAccessMask, b.dstAccessMask);
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT,
                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                             &b);
        // The copy has to be complete before the buffer is mapped and read, and before it is
        // destroyed below.
        submit_and_wait(cb);
        std::vector<std::uint8_t> out(size);
        void* mapped = nullptr;
        vkMapMemory(device, memory, 0, size, 0, &mapped);
        std::memcpy(out.data(), mapped, out.size());
        vkUnmapMemory(device, memory);
        vkDestroyBuffer(device, buffer, nullptr);
        vkFreeMemory(device, memory, nullptr);
        return out;
    }
};

// A pack folder on disk with a textures.ini; replacements of it are either decoded by the
// pack's own loaders from PNG files or handed decoded texels directly (large sizes).
struct Fixture : ::testing::Test {
    // Members are destroyed in reverse order, so textures and pack go before the device, and the
    // folder on disk goes last.
    texpack_test::TempFolder folder;
    Gpu gpu;
    std::unique_ptr<TexturePack> pack;
    ReplacementTextures textures;

    void SetUp() override {
        ASSERT_NE(gpu.device, VK_NULL_HANDLE);
        // Some tests set this variable and leave it set. Clearing it here gives each test the
        // default budget unless it sets its own before start(), as the value is read during
        // initialize.
        unsetenv("SKRQ_TEXTURE_PACK_MEMORY");
        // solid.png does not exist yet when the pack is opened; the one test that decodes it
        // writes the file first.
        folder.write("textures.ini", "[options]\nhash = xxh64\n[hashes]\n1 = solid.png\n");
        std::string error;
        pack = TexturePack::open(folder.path(), "", error);
        ASSERT_TRUE(pack) << error;
    }
    // This also runs after a failed initialize, and before the members and with them the device
    // are destroyed.
    void TearDown() override { textures.shutdown(); }

    // The result is returned so that the test can wrap the call in ASSERT_TRUE: a fatal assertion
    // in a helper would leave only the helper, not the test.
    bool start() {
        std::string error;
        const bool ok = textures.initialize(gpu.values(), error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // A replacement of the pack whose texels are already decoded, one colour throughout.
    std::shared_ptr<Replacement> decoded(const std::string& name, std::uint32_t w, std::uint32_t h,
                                         std::uint32_t rgba = 0xff3366cc) {
        // No file is needed for the name, since the texels are filled in below and the pack's
        // loader is never asked. The decoded size is independent of the 16 x 16 passed here.
        auto r = TexturePackTesting::replacement(*pack, name, 16, 16);
        r->decoded_width = w;
        r->decoded_height = h;
        r->texels.resize(std::size_t{w} * h * 4);
        for (std::size_t i = 0; i < r->texels.size(); i += 4) std::memcpy(&r->texels[i], &rgba, 4);
        // The state is set last, once size and texels are complete, because decoded is what tells
        // descriptor() that it may upload.
        r->state.store(DecodeState::decoded);
        return r;
    }
    // Waiting for the queue first makes the result predictable: begin_frame then finds every
    // submitted copy finished. The frame number also decides how long ago an image was last drawn,
    // so tests jump ahead with it to make images old enough for eviction.
    void settle(std::uint64_t frame) {
        vkQueueWaitIdle(gpu.queue);
        textures.begin_frame(frame);
    }
};

TEST(ReplacementBudget, MiBFromTheEnvironment) {
    struct Case {
        const char* value;
        std::uint64_t mib;
    };
    // 64 is accepted while 63 falls back to the default of 1024 rather than being raised to 64. A
    // sign or trailing letter rejects the whole value, so "64x" does not count as 64.
    const Case cases[] = {{nullptr, 1024}, {"", 1024},    {"63", 1024},  {"64", 64},
                          {"abc", 1024},   {"-64", 1024}, {"64x", 1024}, {"2048", 2048}};
    for (const Case& c : cases)
        EXPECT_EQ(replacement_budget_bytes(c.value), c.mib * mib) << (c.value ? c.value : "unset");
}

TEST(ReplacementResults, CheckAndInterfaceReport) {
    // Success must leave the string alone, so it starts with text that would show a change; a
    // failure then replaces it.
    std::string error = "kept";
    EXPECT_TRUE(check_vk(VK_SUCCESS, "vkCreateImage", error));
    EXPECT_EQ(error, "kept");
    EXPECT_FALSE(check_vk(VK_ERROR_OUT_OF_DEVICE_MEMORY, "vkAllocateMemory", error));
    EXPECT_EQ(error, "vkAllocateMemory failed (-2)");
    CaptureStderr();
    report_ui_vulkan_result(VK_ERROR_INITIALIZATION_FAILED);
    report_ui_vulkan_result(VK_SUCCESS);
    EXPECT_EQ(GetCapturedStderr(), "[ui-vulkan] Vulkan operation failed: -3\n");
}

TEST_F(Fixture, BudgetIsReadAtInitialize) {
    setenv("SKRQ_TEXTURE_PACK_MEMORY", "64", 1);
    ASSERT_TRUE(start());
    EXPECT_EQ(textures.budget_bytes(), 64 * mib);
    textures.shutdown();
    // The second round shows that the variable is read again at each initialize, and that the
    // object can be initialized again after shutdown.
    setenv("SKRQ_TEXTURE_PACK_MEMORY", "63", 1);
    ASSERT_TRUE(start());
    EXPECT_EQ(textures.budget_bytes(), 1024 * mib);
}

TEST_F(Fixture, DecodedPngGetsItsFullMipChain) {
    ASSERT_TRUE(start());
    // Neither side is a power of two, so halving rounds down. 1000 x 600 gives ten levels, 0 to 9:
    // level 8 is 3 x 2 and level 9 is 1 x 1, the sizes read back below.
    const std::uint32_t w = 1000, h = 600, colour = 0xff2080e0;
    std::vector<std::uint32_t> rgba(std::size_t{w} * h, colour);
    const auto png = encode_png(reinterpret_cast<const std::uint8_t*>(rgba.data()), w, h);
    std::ofstream(folder / "solid.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    auto r = TexturePackTesting::replacement(*pack, "solid.png", 64, 32);

    // The first draw only asks for decoding; the guest texture is drawn meanwhile.
    EXPECT_EQ(textures.descriptor(*r, *pack, 1, false), VK_NULL_HANDLE);
    // Decoding goes on in the background after the first request, so the test polls the state
    // instead of expecting it at once.
    ASSERT_TRUE(texpack_test::eventually([&] { return r->state.load() == DecodeState::decoded; }));
    EXPECT_EQ(r->decoded_width, w);
    CaptureStdout();
    EXPECT_NE(textures.descriptor(*r, *pack, 2, false), VK_NULL_HANDLE);
    const std::string trace = GetCapturedStdout();
    EXPECT_TRUE(r->texels.empty());  // handed back to the pack after the upload
    ASSERT_NE(r->resident, nullptr);
    const auto* resident = textures.resident(*r);
    ASSERT_NE(resident, nullptr);
    EXPECT_EQ(trace, "[texpack] frame 2: uploaded " + (folder / "solid.png").string() + " (" +
                         std::to_string(resident->bytes / 1024) + " KiB with mips)\n");
    // Level 0 takes 2,400,000 bytes, and a full chain adds about a third, giving the 3,200,000
    // bytes asked for here.
    EXPECT_GE(resident->bytes, std::uint64_t{w} * h * 4 * 4 / 3);
    settle(3);
    EXPECT_EQ(textures.pending_uploads(), 0u);
    const auto last = gpu.read_level(resident->image, 9, 1, 1);
    std::uint32_t texel;
    std::memcpy(&texel, last.data(), 4);
    EXPECT_EQ(texel, colour);
    const auto level8 = gpu.read_level(resident->image, 8, 3, 2);
    // Level 8 holds 3 x 2 texels in 24 bytes, so offset 20 is its last texel, the one a wrong
    // extent would miss first.
    std::memcpy(&texel, level8.data() + 20, 4);
    EXPECT_EQ(texel, colour);
}

// The loader's chain goes to the image as it is, level by level, with no levels made on the
// GPU: markers in the chain that no filter of the texels could give come back from the image.
TEST_F(Fixture, TheLoadersMipChainIsCopiedLevelByLevel) {
    ASSERT_TRUE(start());
    auto r = decoded("chain.png", 4, 2, 0xff000000);
    // Below 4 x 2 come two texels for level 1 and one for level 2, stored one after the other
    // without gaps.
    const std::vector<std::uint32_t> chain{0x11223344, 0x55667788, 0x99aabbcc};  // 2x1, 1x1
    r->mips.resize(chain.size() * 4);
    std::memcpy(r->mips.data(), chain.data(), r->mips.size());
    EXPECT_NE(textures.descriptor(*r, *pack, 1, true), VK_NULL_HANDLE);
    EXPECT_TRUE(r->mips.empty());  // handed back with the texels
    const auto* resident = textures.resident(*r);
    ASSERT_NE(resident, nullptr);
    settle(2);
    std::uint32_t texel = 0;
    const auto level1 = gpu.read_level(resident->image, 1, 2, 1);
    // Offset 4 is the second texel of level 1, hence chain[1]; level 2 begins right after it with
    // chain[2].
    std::memcpy(&texel, level1.data() + 4, 4);
    EXPECT_EQ(texel, chain[1]);
    const auto level2 = gpu.read_level(resident->image, 2, 1, 1);
    std::memcpy(&texel, level2.data(), 4);
    EXPECT_EQ(texel, chain[2]);
    const auto level0 = gpu.read_level(resident->image, 0, 4, 2);
    // Offset 28 is the last of the eight texels of level 0, which must still be the base colour
    // and not part of the chain.
    std::memcpy(&texel, level0.data() + 28, 4);
    EXPECT_EQ(texel, 0xff000000u);
}

TEST_F(Fixture, UploadsArePacedPerFrameUnlessUrgent) {
    ASSERT_TRUE(start());
    // Each image has 2560 * 2048 * 4 bytes, which is 20 MiB. One of them in a frame is enough to
    // make the next non-urgent upload wait.
    auto a = decoded("a.png", 2560, 2048);
    auto b = decoded("b.png", 2560, 2048);
    EXPECT_NE(textures.descriptor(*a, *pack, 7, false), VK_NULL_HANDLE);
    EXPECT_EQ(textures.descriptor(*b, *pack, 7, false), VK_NULL_HANDLE);
    EXPECT_EQ(b->state.load(), DecodeState::decoded);  // still waiting, not lost
    settle(8);
    EXPECT_NE(textures.descriptor(*b, *pack, 8, false), VK_NULL_HANDLE);
    EXPECT_EQ(textures.resident_count(), 2u);

    // clear drops the images and returns their replacements to idle, so a later draw would start
    // again with decoding.
    textures.clear();
    EXPECT_EQ(a->state.load(), DecodeState::idle);
    EXPECT_EQ(a->resident, nullptr);
    auto c = decoded("c.png", 2560, 2048);
    auto d = decoded("d.png", 2560, 2048);
    // With the last argument true, both uploads go through in the same frame, although together
    // they are as large as the pair that was held back above.
    EXPECT_NE(textures.descriptor(*c, *pack, 9, true), VK_NULL_HANDLE);
    EXPECT_NE(textures.descriptor(*d, *pack, 9, true), VK_NULL_HANDLE);
    EXPECT_EQ(textures.resident_count(), 2u);
}

TEST_F(Fixture, OverBudgetEvictsWhatWasNotDrawnForFourFrames) {
    setenv("SKRQ_TEXTURE_PACK_MEMORY", "64", 1);
    ASSERT_TRUE(start());
    std::vector<std::shared_ptr<Replacement>> images;
    // Level 0 of each image is 2 MiB, so forty of them need at least 80 MiB against the 64 MiB
    // budget.
    for (int i = 0; i < 40; ++i) images.push_back(decoded("i" + std::to_string(i), 1024, 512));
    const auto draw_all = [&](std::uint64_t frame) {
        for (auto& r : images) textures.descriptor(*r, *pack, frame, true);
    };
    draw_all(100);
    ASSERT_EQ(textures.resident_count(), 40u);
    const std::uint64_t all = textures.resident_bytes();
    ASSERT_GT(all, 64 * mib);

    CaptureStderr();
    // Four frames begin over budget, yet the expected text holds the warning once: it is not
    // repeated while the condition lasts.
    for (std::uint64_t frame = 101; frame <= 104; ++frame) settle(frame);
    EXPECT_EQ(GetCapturedStderr(), "[texpack] the replacements drawn right now need " +
                                       std::to_string(all / mib) +
                                       " MB, over the 64 MB budget (SKRQ_TEXTURE_PACK_MEMORY)\n");
    EXPECT_EQ(textures.resident_count(), 40u);  // drawn in frame 100: kept through 104
    // Frame 105 is five frames after the last draw, so the images may go now. Eviction continues
    // down to 56 MiB, below the 64 MiB budget, rather than stopping right at the limit.
    settle(105);
    EXPECT_LE(textures.resident_bytes(), 56 * mib);
    EXPECT_LT(textures.resident_count(), 40u);
    std::size_t reset = 0;
    for (auto& r : images)
        if (r->resident == nullptr) {
            EXPECT_EQ(r->state.load(), DecodeState::idle);  // a later draw asks again
            ++reset;
        }
    // Exactly the images that are no longer counted as resident have lost their resident pointer.
    EXPECT_EQ(reset, 40u - textures.resident_count());

    // clear keeps the warning silenced; shutdown and initialize let it show again.
    textures.clear();
    // The returned pointer is dropped on purpose: the test relies on the pack giving the same
    // object for the same name, so this refills the entries in images, whose texels were handed
    // back after the first upload.
    for (auto& r : images) decoded(r->name, 1024, 512);
    draw_all(200);
    CaptureStderr();
    settle(201);
    EXPECT_EQ(GetCapturedStderr(), "");
    textures.shutdown();
    ASSERT_TRUE(start());
    for (auto& r : images) decoded(r->name, 1024, 512);
    draw_all(300);
    CaptureStderr();
    settle(301);
    EXPECT_NE(GetCapturedStderr().find("over the 64 MB budget"), std::string::npos);
}

TEST_F(Fixture, CountLimitEvictsDownBelowItUnderBudget) {
    ASSERT_TRUE(start());
    std::vector<std::shared_ptr<Replacement>> images;
    for (std::uint32_t i = 0; i < ReplacementTextures::max_residents + 1; ++i)
        images.push_back(decoded("t" + std::to_string(i), 1, 1));
    // Image 7 is drawn in frame 11 and the others in frame 10, which makes it the most recently
    // used.
    for (std::uint32_t i = 0; i < ReplacementTextures::max_residents; ++i)
        ASSERT_NE(textures.descriptor(*images[i], *pack, 10 + (i == 7), true), VK_NULL_HANDLE);
    // The table is full and every image in it was drawn too recently to be evicted, so the extra
    // one gets no descriptor even though it is urgent.
    EXPECT_EQ(textures.descriptor(*images.back(), *pack, 11, true), VK_NULL_HANDLE);
    EXPECT_EQ(images.back()->state.load(), DecodeState::decoded);  // unreplaced, not failed
    // By frame 20 all images are old enough to go, but only one is evicted, just enough to get
    // below the count limit; the 1 x 1 images are nowhere near the byte budget.
    settle(20);
    EXPECT_EQ(textures.resident_count(), ReplacementTextures::max_residents - 1);
    EXPECT_NE(images[7]->resident, nullptr);  // the most recently drawn stays
}

TEST_F(Fixture, NoImageMemoryMarksTheReplacementFailed) {
    ASSERT_TRUE(start());
    int allocations = 0;
    // The hook is installed after start(), so that set-up is not affected. Whatever it returns is
    // taken as the result of the named call, and VK_SUCCESS lets the call proceed.
    textures.set_fault_hook([&](const char* call) {
        if (std::strcmp(call, "vkAllocateMemory") != 0) return VK_SUCCESS;
        ++allocations;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    });
    auto r = decoded("big.png", 64, 64);
    CaptureStderr();
    EXPECT_EQ(textures.descriptor(*r, *pack, 1, false), VK_NULL_HANDLE);
    EXPECT_EQ(GetCapturedStderr(), "[texpack] no GPU memory for " + (folder / "big.png").string() +
                                       ": vkAllocateMemory failed (-2)\n");
    EXPECT_EQ(r->state.load(), DecodeState::failed);
    EXPECT_TRUE(r->texels.empty());
    // A failed replacement is turned away before any Vulkan call, even when urgent, which is why
    // the allocation count stays at 1.
    EXPECT_EQ(textures.descriptor(*r, *pack, 2, true), VK_NULL_HANDLE);
    EXPECT_EQ(allocations, 1);  // never tried again
    EXPECT_EQ(textures.resident_count(), 0u);
}

// Each step after the image exists fails in turn; whatever was made is given back (the
// validation layer reports any object left at device destruction).
TEST_F(Fixture, LateFailuresFreeEverythingMade) {
    ASSERT_TRUE(start());
    const char* steps[] = {
        "vkCreateImageView", "vkAllocateDescriptorSets", "vkCreateBuffer", "vkBindBufferMemory",
        "vkMapMemory",       "vkAllocateCommandBuffers", "vkCreateFence",  "vkQueueSubmit"};
    int n = 0;
    for (const char* step : steps) {
        textures.set_fault_hook([step](const char* call) {
            return std::strcmp(call, step) == 0 ? VK_ERROR_OUT_OF_HOST_MEMORY : VK_SUCCESS;
        });
        // Each step needs a new name, because a replacement that has failed is not tried again.
        auto r = decoded("late" + std::to_string(n++), 32, 32);
        EXPECT_EQ(textures.descriptor(*r, *pack, 1, true), VK_NULL_HANDLE) << step;
        EXPECT_EQ(r->state.load(), DecodeState::failed) << step;
        EXPECT_EQ(textures.resident_count(), 0u) << step;
        EXPECT_EQ(textures.pending_uploads(), 0u) << step;
    }
    // An empty hook removes the fault. The upload that follows shows that eight failures in a row
    // leave the object usable.
    textures.set_fault_hook({});
    auto ok = decoded("after", 32, 32);
    EXPECT_NE(textures.descriptor(*ok, *pack, 2, true), VK_NULL_HANDLE);
}

// A staging buffer serves the next upload once its copy is done, never while the copy may still
// run, and is freed when uploads stop; every image keeps its own texels and levels.
TEST_F(Fixture, StagingIsReusedOnlyOnceItsCopyIsDone) {
    ASSERT_TRUE(start());
    int buffers = 0;
    // Counting begins after start(), so only buffers made for the uploads are included.
    textures.set_fault_hook([&](const char* call) {
        if (std::strcmp(call, "vkCreateBuffer") == 0) ++buffers;
        return VK_SUCCESS;
    });
    struct Case {
        const char* name;
        std::uint32_t size;
        std::uint32_t colour;
        std::uint64_t frame;
        int buffers;  // made so far
    };
    const Case cases[] = {
        {"a", 64, 0xff0000ff, 1, 1},
        {"b", 64, 0xff00ff00, 1, 2},    // a's copy has not been seen done yet
        {"c", 32, 0xffff0000, 2, 2},    // both done: a kept buffer serves
        {"d", 64, 0xff808080, 2, 2},    // and the other one
        {"e", 64, 0xff123456, 400, 3},  // long without uploads: the kept ones were freed
    };
    std::vector<std::shared_ptr<Replacement>> images;
    std::uint64_t frame = 1;
    for (const Case& c : cases) {
        // Settling happens only when the frame number changes. a and b share frame 1, so b comes
        // before a's copy has been seen to finish and needs a second buffer; c and d then reuse
        // these two in frame 2.
        if (c.frame != frame) settle(frame = c.frame);
        auto r = decoded(c.name, c.size, c.size, c.colour);
        r->mips = build_mip_chain(r->texels.data(), c.size, c.size);
        EXPECT_NE(textures.descriptor(*r, *pack, c.frame, true), VK_NULL_HANDLE) << c.name;
        EXPECT_EQ(buffers, c.buffers) << c.name;
        images.push_back(std::move(r));
    }
    settle(frame + 1);
    // The colours all differ, so if a reused buffer had been overwritten too early, an earlier
    // image would show a later one's colour here.
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto* resident = textures.resident(*images[i]);
        ASSERT_NE(resident, nullptr) << cases[i].name;
        const std::uint32_t size = cases[i].size;
        // 64 x 64 has seven levels and 32 x 32 has six, so the 1 x 1 level is 6 or 5.
        const std::uint32_t last = mip_level_count(size, size) - 1;
        std::uint32_t top = 0, bottom = 0;
        // Skipping 4 * size bytes reaches the first texel of the second row.
        std::memcpy(&top, gpu.read_level(resident->image, 0, size, size).data() + 4 * size, 4);
        std::memcpy(&bottom, gpu.read_level(resident->image, last, 1, 1).data(), 4);
        EXPECT_EQ(top, cases[i].colour) << cases[i].name;
        EXPECT_EQ(bottom, cases[i].colour) << cases[i].name;
    }
}

TEST_F(Fixture, SetUpFailureLeavesNothingBehind) {
    // Here the hook has to be in place before initialize, since the sampler is made during set-up.
    textures.set_fault_hook([](const char* call) {
        return std::strcmp(call, "vkCreateSampler") == 0 ? VK_ERROR_OUT_OF_DEVICE_MEMORY
                                                         : VK_SUCCESS;
    });
    std::string error;
    EXPECT_FALSE(textures.initialize(gpu.values(), error));
    EXPECT_EQ(error, "vkCreateSampler failed (-2)");
    EXPECT_FALSE(textures.available());
    auto r = decoded("x", 4, 4);
    EXPECT_EQ(textures.descriptor(*r, *pack, 1, true), VK_NULL_HANDLE);
    // An unavailable object refuses the draw without touching the replacement, so its state stays
    // decoded instead of becoming failed.
    EXPECT_EQ(r->state.load(), DecodeState::decoded);
}

// The renderer's own set-up: a failure leaves the game on its own textures with packs off.
TEST(RendererReplacements, SetUpFailureRunsWithoutPacks) {
    VulkanRenderer renderer;
    renderer.impl().texcache.replacements().set_fault_hook([](const char* call) {
        return std::strcmp(call, "vkCreateSampler") == 0 ? VK_ERROR_OUT_OF_DEVICE_MEMORY
                                                         : VK_SUCCESS;
    });
    std::string out;
    // The renderer must still start: losing replacements is reported in its output but is not a
    // start-up error.
    ASSERT_TRUE(test::started(renderer, &out));
    EXPECT_NE(out.find("[texpack] unavailable: vkCreateSampler failed (-2)\n"), std::string::npos)
        << out;
    EXPECT_FALSE(renderer.impl().texcache.replacements().available());
    EXPECT_FALSE(renderer.impl().texcache.loaded_pack());
    renderer.shutdown();
}

TEST(RendererReplacements, StartUpAppliesThePackSetting) {
    VulkanRenderer renderer;
    std::string out;
    ASSERT_TRUE(test::started(renderer, &out));
    EXPECT_TRUE(renderer.impl().texcache.replacements().available());
    EXPECT_EQ(out.find("[texpack] unavailable"), std::string::npos);
    // Packs are on by default and the fresh data folder has none.
    EXPECT_EQ(renderer.texture_pack_status(), "Not installed");
    // The same empty data folder now reports "Off" instead of "Not installed", so the setting
    // takes precedence over the missing pack.
    renderer.set_texture_pack(false);
    renderer.impl().texcache.apply_pack(renderer.impl().tex_images.parts());
    EXPECT_EQ(renderer.texture_pack_status(), "Off");
    renderer.shutdown();
}

}  // namespace
}  // namespace varnel::gpu
