// Replacement images on lavapipe: the set of a resident replacement against the lookup of a
// cached guest texture's own set, and a 1024 x 1024 upload with its mip chain against a plain
// single-level upload of that size (the chain built beforehand, as the loader does off the main
// thread). Counters: time per call of each, and the median ratio of the pairs measured one
// after the other in each repetition.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "bench/paired_ratio.h"
#include "gpu/texpack/mip_chain.h"
#include "gpu/texpack/texture_pack.h"
#include "gpu/vulkan/replacement_textures.h"
#include "tests/gpu/texpack/texpack_support.h"
#include "tests/gpu/vulkan/headless_device.h"

namespace {

using namespace varnel::gpu;
using Clock = std::chrono::steady_clock;

// The benchmarks' device, with the plain upload they compare against.
struct Gpu : test::HeadlessDevice {
    // A single-level image filled from a staging buffer, submitted and waited for.
    void plain_upload(const std::vector<std::uint8_t>& texels, std::uint32_t w, std::uint32_t h) {
        VkImageCreateInfo ic{};
        ic.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        ic.imageType = VK_IMAGE_TYPE_2D;
        ic.format = VK_FORMAT_R8G8B8A8_UNORM;
        ic.extent = {w, h, 1};
        ic.mipLevels = 1;
        ic.arrayLayers = 1;
        ic.samples = VK_SAMPLE_COUNT_1_BIT;
        ic.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        VkImage image;
        vkCreateImage(device, &ic, nullptr, &image);
        VkMemoryRequirements needs;
        vkGetImageMemoryRequirements(device, image, &needs);
        VkMemoryAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        ai.allocationSize = needs.size;
        ai.memoryTypeIndex = memory_type(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        VkDeviceMemory image_memory;
        vkAllocateMemory(device, &ai, nullptr, &image_memory);
        vkBindImageMemory(device, image, image_memory, 0);
        VkBuffer buffer;
        VkDeviceMemory buffer_memory;
        host_buffer(texels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                    VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, buffer, buffer_memory);
        void* mapped;
        vkMapMemory(device, buffer_memory, 0, texels.size(), 0, &mapped);
        std::memcpy(mapped, texels.data(), texels.size());
        vkUnmapMemory(device, buffer_memory);
        VkCommandBuffer cb = begin_commands();
        // oldLayout and srcAccessMask stay zero, since a new image has no contents to keep and no
        // earlier writes to wait for. The transition has to come before the copy, which names
        // TRANSFER_DST_OPTIMAL as the image's layout.
        VkImageMemoryBarrier b{};
        b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = image;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                             0, 0, nullptr, 0, nullptr, 1, &b);
        // Zero bufferRowLength and bufferImageHeight mean tightly packed rows, so texels must hold
        // w * h * 4 bytes: 4194304 for 1024 x 1024.
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {w, h, 1};
        vkCmdCopyBufferToImage(cb, buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        // The wait must end before the destroy calls, because the copy uses the buffer and the
        // image until then.
        submit_and_wait(cb);
        vkDestroyBuffer(device, buffer, nullptr);
        vkFreeMemory(device, buffer_memory, nullptr);
        vkDestroyImage(device, image, nullptr);
        vkFreeMemory(device, image_memory, nullptr);
    }
};

// Members are destroyed in reverse order, so textures goes before the pack and the device. Each
// benchmark builds its own Setup and shuts textures down at its end.
struct Setup {
    Gpu gpu;
    texpack_test::TempFolder folder;
    std::unique_ptr<TexturePack> pack;
    ReplacementTextures textures;
    Setup() {
        // The ini has to be on disk before the folder is opened. a.png is not written, as
        // decoded() supplies the texels itself.
        folder.write("textures.ini", "[options]\nhash = xxh64\n[hashes]\n1 = a.png\n");
        std::string error;
        pack = TexturePack::open(folder.path(), "", error);
        textures.initialize(gpu.values(), error);
    }
    std::shared_ptr<Replacement> decoded(std::uint32_t w, std::uint32_t h) {
        auto r = TexturePackTesting::replacement(*pack, "a.png", 16, 16);
        r->decoded_width = w;
        r->decoded_height = h;
        r->texels.assign(std::size_t{w} * h * 4, 0x80);
        // As the loader leaves it: the mip chain built beside the texels, off the main thread.
        r->mips = build_mip_chain(r->texels.data(), w, h);
        // Stored last, so that code that sees the decoded state finds the texels and the chain
        // complete.
        r->state.store(DecodeState::decoded);
        return r;
    }
};

void BM_ResidentDescriptor(benchmark::State& state) {
    Setup s;
    auto r = s.decoded(16, 16);
    // This call stays outside the timing, so the loop below meets a replacement that is already
    // resident.
    s.textures.descriptor(*r, *s.pack, 1, true);
    std::map<std::uint64_t, VkDescriptorSet> own;
    // The multiplier is odd, so the products modulo 2^64 are distinct and the map really holds
    // 1024 entries, a search of about ten steps. The values can be null because nothing uses the
    // set that is found.
    for (std::uint64_t i = 0; i < 1024; ++i) own[i * 0x9e3779b97f4a7c15ull] = VK_NULL_HANDLE;
    // The key of entry 512, so find() hits and its result can be dereferenced.
    const std::uint64_t key = 512 * 0x9e3779b97f4a7c15ull;
    // One clock read can cost as much as a lookup; spread over 100000 calls it hardly counts. A
    // batch of 2 ms comes to 20 ns per call.
    constexpr int calls = 100000;
    double ours = 0, baseline = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < calls; ++i)
            benchmark::DoNotOptimize(s.textures.descriptor(*r, *s.pack, 2, false));
        const double resident =
            std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
        start = Clock::now();
        for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(own.find(key)->second);
        const double own_set =
            std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
        ours += resident;
        baseline += own_set;
        // First over second: 30 ns against 20 ns adds 1.5, so above 1 the replacement path is the
        // slower.
        ratios.add(resident, own_set);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["resident_ns"] = ours / n;
    state.counters["own_set_ns"] = baseline / n;
    state.counters["ratio_to_own_set"] = ratios.median();
    s.textures.shutdown();
}

void BM_UploadWithMips(benchmark::State& state) {
    Setup s;
    const std::vector<std::uint8_t> texels(1024 * 1024 * 4, 0x80);
    double ours = 0, baseline = 0;
    quorvex::bench::PairedRatios ratios;
    std::uint64_t frame = 1;
    for (auto _ : state) {
        // Made before the clock starts, so filling 4 MiB and building the chain are not counted.
        // Each iteration needs a fresh object that has not been uploaded yet.
        auto r = s.decoded(1024, 1024);
        auto start = Clock::now();
        // The idle wait after this call keeps the clock running until the device has finished the
        // submitted work, to match the wait inside plain_upload.
        s.textures.descriptor(*r, *s.pack, ++frame, true);
        vkQueueWaitIdle(s.gpu.queue);
        s.textures.begin_frame(frame);
        const double mips = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        s.textures.clear();
        start = Clock::now();
        s.gpu.plain_upload(texels, 1024, 1024);
        const double plain =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ours += mips;
        baseline += plain;
        // Level 0 has 1048576 texels and a full chain down to 1 x 1 has 1398101, so the texel
        // count alone would suggest a ratio near 1.33.
        ratios.add(mips, plain);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["mips_ms"] = ours / n;
    state.counters["plain_ms"] = baseline / n;
    state.counters["ratio_to_plain"] = ratios.median();
    s.textures.shutdown();
}

}  // namespace

// Both counts are odd, so each median is the middle one of the measured ratios.
BENCHMARK(BM_ResidentDescriptor)->Iterations(15);
BENCHMARK(BM_UploadWithMips)->Iterations(21);
