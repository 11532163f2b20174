// Replacement images on the GPU: upload with a full mip chain through kept staging buffers,
// per-frame pacing, residency and eviction by least recent draw.
#include "gpu/vulkan/replacement_textures.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/texpack/mip_chain.h"
#include "gpu/texpack/texture_pack.h"
#include "gpu/texpack/texture_pack_key.h"
#include "platform/numbers.h"

namespace varnel::gpu {

namespace {

// Value-initialising zeroes every field, pNext and flags included, so callers set only what
// differs from zero.
template <typename T>
T vk_info(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

// The value is a whole number of MiB; replacement_budget_bytes checks it.
constexpr const char* budget_variable = "SKRQ_TEXTURE_PACK_MEMORY";
constexpr std::uint64_t mib = 1u << 20;
// Each resident holds exactly one descriptor set, and descriptor() stops uploading at
// max_residents, so the pool is never asked for more sets than it has.
constexpr std::uint32_t pool_sets = ReplacementTextures::max_residents;
// Not drawn in this many frames before a resident may be evicted.
constexpr std::uint64_t eviction_age = 4;
// Staging buffers are made in powers of two so that nearby sizes share them; a few of them, at
// most a frame's worth of uploads, are kept between uploads.
constexpr VkDeviceSize least_staging = 0x1000;
constexpr VkDeviceSize kept_staging_bytes = ReplacementTextures::frame_upload_bytes;
constexpr std::size_t kept_staging_count = 16;
// Kept buffers are freed after this many frames without an upload.
constexpr std::uint64_t staging_idle_frames = 120;

// Covers `count` mip levels starting at `level`, in the single array layer. The ignored queue
// families mean that ownership stays where it is.
VkImageMemoryBarrier level_barrier(VkImage image, std::uint32_t level, std::uint32_t count,
                                   VkImageLayout from, VkImageLayout to, VkAccessFlags src,
                                   VkAccessFlags dst) {
    auto b = vk_info<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    b.srcAccessMask = src;
    b.dstAccessMask = dst;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, level, count, 0, 1};
    return b;
}

void barrier(VkCommandBuffer cb, VkPipelineStageFlags src, VkPipelineStageFlags dst,
             const VkImageMemoryBarrier& b) {
    vkCmdPipelineBarrier(cb, src, dst, 0, 0, nullptr, 0, nullptr, 1, &b);
}

std::uint32_t mip_levels(std::uint32_t w, std::uint32_t h) { return mip_level_count(w, h); }

// The loader's chain, when it is whole for the texels' size.
bool has_built_mips(const Replacement& r, std::uint32_t levels) {
    // Adds up the bytes of levels 1 and below at four bytes per texel. For 4x2 texels and 3 levels
    // that is 2x1 plus 1x1, or 12 bytes; a chain of any other length is rejected and the GPU
    // builds the levels instead. A single-level image has no chain to copy.
    std::size_t wanted = 0;
    for (std::uint32_t j = 1, w = r.decoded_width, h = r.decoded_height; j < levels; ++j) {
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
        wanted += std::size_t(w) * h * 4;
    }
    return levels > 1 && r.mips.size() == wanted;
}

// Level 0 copied in, each further level blitted from the one before.
void record_blitted_levels(VkCommandBuffer cb, VkBuffer staging, VkImage img, std::uint32_t w,
                           std::uint32_t h, std::uint32_t levels) {
    // Expects all levels in the transfer destination layout and leaves all of them readable by the
    // fragment shader. The zeroed offset and row length mean level 0 lies tightly packed at the
    // start of the staging buffer.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {w, h, 1};
    vkCmdCopyBufferToImage(cb, staging, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    std::int32_t lw = static_cast<std::int32_t>(w);
    std::int32_t lh = static_cast<std::int32_t>(h);
    for (std::uint32_t j = 0; j + 1 < levels; ++j) {
        // Level j was just written, by the copy or by the previous blit. The barrier makes that
        // write finish before the next blit reads it, and moves the level into the source layout.
        barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                level_barrier(img, j, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                              VK_ACCESS_TRANSFER_READ_BIT));
        // Halves each side, rounding down but never below 1, so a 5x1 level is followed by 2x1 and
        // then 1x1.
        const std::int32_t nw = std::max(lw / 2, 1);
        const std::int32_t nh = std::max(lh / 2, 1);
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, j, 0, 1};
        blit.srcOffsets[1] = {lw, lh, 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, j + 1, 0, 1};
        blit.dstOffsets[1] = {nw, nh, 1};
        vkCmdBlitImage(cb, img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, img,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        // Level j has served as a source and is not needed for later levels, so it can go to the
        // shader layout now.
        barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                level_barrier(img, j, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                              VK_ACCESS_SHADER_READ_BIT));
        lw = nw;
        lh = nh;
    }
    // The last level is never a blit source, so it goes straight from destination to shader
    // layout. When there is only one level the loop above does not run and this is the sole
    // transition.
    barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
            level_barrier(img, levels - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT));
}

}  // namespace

// On success `error` is left untouched, so a chain of calls keeps the first failure's text with
// its numeric result code.
bool check_vk(VkResult result, const char* call, std::string& error) {
    if (result == VK_SUCCESS) return true;
    error = std::string(call) + " failed (" + std::to_string(static_cast<int>(result)) + ")";
    return false;
}

// The ImGui back end's result callback has no way to return a failure, so the code is only logged.
void report_ui_vulkan_result(VkResult result) {
    if (result == VK_SUCCESS) return;
    std::fprintf(stderr, "[ui-vulkan] Vulkan operation failed: %d\n", static_cast<int>(result));
}

// Gives the budget in bytes. A null, empty, malformed or out-of-range value falls back to 1024
// MiB.
std::uint64_t replacement_budget_bytes(const char* value) {
    std::uint64_t budget = 1024;
    if (value != nullptr && *value != '\0') {
        // Digits only: a sign or trailing text is no number.
        const std::optional<std::uint64_t> parsed = platform::parse_unsigned(value);
        // The upper limit is the largest MiB count whose product with 2^20 still fits in 64 bits;
        // the lower one turns down budgets under 64 MiB.
        if (parsed && *parsed >= 64 && *parsed <= (~0ull >> 20)) budget = *parsed;
    }
    return budget * mib;
}

ReplacementTextures::~ReplacementTextures() { shutdown(); }

// Lets a caller-supplied hook pretend that a named Vulkan call failed. Any result but VK_SUCCESS
// makes the caller skip the real call and take its error path; without a hook the real call runs.
VkResult ReplacementTextures::fault(const char* name) const {
    return fault_ ? fault_(name) : VK_SUCCESS;
}

bool ReplacementTextures::call(VkResult result, const char* name, std::string& error) const {
    return check_vk(result, name, error);
}

// Makes the objects shared by all uploads. The `ok` flag carries the first failure past the
// remaining steps to the clean-up at the end.
bool ReplacementTextures::initialize(const Device& device, std::string& error) {
    device_ = device;
    budget_bytes_ = replacement_budget_bytes(std::getenv(budget_variable));
    vkGetPhysicalDeviceMemoryProperties(device.physical, &memory_properties_);
    VkDevice d = device.device;

    auto pool = vk_info<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // Each upload's command buffer is recorded once, submitted once and freed when its fence
    // signals, which is what a transient pool is meant for.
    pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool.queueFamilyIndex = device.queue_family;
    VkResult res = fault("vkCreateCommandPool");
    if (res == VK_SUCCESS) res = vkCreateCommandPool(d, &pool, nullptr, &command_pool_);
    bool ok = check_vk(res, "vkCreateCommandPool", error);

    if (ok) {
        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, pool_sets};
        auto info =
            vk_info<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
        // Evicting a resident frees its set by itself, and vkFreeDescriptorSets is allowed only on
        // a pool made with this flag.
        info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        info.maxSets = pool_sets;
        info.poolSizeCount = 1;
        info.pPoolSizes = &size;
        res = fault("vkCreateDescriptorPool");
        if (res == VK_SUCCESS) res = vkCreateDescriptorPool(d, &info, nullptr, &descriptor_pool_);
        ok = check_vk(res, "vkCreateDescriptorPool", error);
    }
    for (VkSampler* sampler : {&smooth_sampler_, &sharp_sampler_}) {
        if (!ok) break;
        const bool sharp = sampler == &sharp_sampler_;
        auto info = vk_info<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
        // The sharp sampler takes the nearest texel when magnifying and the nearest mip level, but
        // still averages texels when minifying. The smooth one is linear throughout.
        info.magFilter = sharp ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
        info.minFilter = VK_FILTER_LINEAR;
        info.mipmapMode = sharp ? VK_SAMPLER_MIPMAP_MODE_NEAREST : VK_SAMPLER_MIPMAP_MODE_LINEAR;
        info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
        info.minLod = 0.0f;
        // Far above any real level count, so the whole mip chain can be used.
        info.maxLod = 1000.0f;
        res = fault("vkCreateSampler");
        if (res == VK_SUCCESS) res = vkCreateSampler(d, &info, nullptr, sampler);
        ok = check_vk(res, "vkCreateSampler", error);
    }
    if (!ok) {
        // Nothing half-made stays behind: the renderer runs without packs.
        std::string kept = error;
        // shutdown() tests every handle, so it can clean up after a failure at any step; it also
        // resets the device and the budget.
        shutdown();
        error = kept;
    }
    return ok;
}

// Picks the lowest index that `bits` allows and whose type has all the wanted flags. With bits
// 0b0110, type 0 is passed over even if its flags match.
std::uint32_t ReplacementTextures::memory_type(std::uint32_t bits,
                                               VkMemoryPropertyFlags flags) const {
    for (std::uint32_t i = 0; i < memory_properties_.memoryTypeCount; ++i) {
        if ((bits & (1u << i)) &&
            (memory_properties_.memoryTypes[i].propertyFlags & flags) == flags)
            return i;
    }
    return 0;
}

// A replacement that names its own filter keeps it; any other follows the global sharp setting.
VkSampler ReplacementTextures::sampler_for(ReplacementFilter filter) const {
    switch (filter) {
    case ReplacementFilter::nearest: return sharp_sampler_;
    case ReplacementFilter::linear: return smooth_sampler_;
    default: return sharp_ ? sharp_sampler_ : smooth_sampler_;
    }
}

// A combined image sampler stores the sampler in the set itself, so a change of filter means
// writing the set again. Entries without a set or owner, such as those note_resident makes, are
// skipped.
void ReplacementTextures::write_descriptor(Resident& resident) {
    if (resident.set == VK_NULL_HANDLE || resident.owner == nullptr) return;
    VkDescriptorImageInfo image{sampler_for(resident.owner->filter), resident.image_view,
                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    auto write = vk_info<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = resident.set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device_.device, 1, &write, 0, nullptr);
}

// Later uploads pick up the new value in write_descriptor; the sets already made have to be
// rewritten here.
void ReplacementTextures::set_sharp(bool sharp) {
    sharp_ = sharp;
    for (auto& [owner, resident] : residents_) write_descriptor(resident);
}

const ReplacementTextures::Resident* ReplacementTextures::resident(
    const Replacement& replacement) const {
    const auto it = residents_.find(&replacement);
    return it == residents_.end() ? nullptr : &it->second;
}

// The caller must know that the GPU no longer uses the image. Handles are nulled afterwards so
// that a second call does nothing, and an entry that never had Vulkan objects passes through
// unchanged. The map entry and the byte total are left to the caller.
void ReplacementTextures::destroy(Resident& resident) {
    VkDevice d = device_.device;
    if (d != VK_NULL_HANDLE) {
        if (resident.set != VK_NULL_HANDLE)
            vkFreeDescriptorSets(d, descriptor_pool_, 1, &resident.set);
        if (resident.image_view != VK_NULL_HANDLE)
            vkDestroyImageView(d, resident.image_view, nullptr);
        if (resident.image != VK_NULL_HANDLE) vkDestroyImage(d, resident.image, nullptr);
        if (resident.memory != VK_NULL_HANDLE) vkFreeMemory(d, resident.memory, nullptr);
    }
    resident.set = VK_NULL_HANDLE;
    resident.image_view = VK_NULL_HANDLE;
    resident.image = VK_NULL_HANDLE;
    resident.memory = VK_NULL_HANDLE;
}

// Call it only once the fence has signalled or when the commands were never submitted, because the
// staging buffer may be handed to another upload straight away. Parts not yet made are null and
// skipped.
void ReplacementTextures::release(Upload& upload) {
    VkDevice d = device_.device;
    give_back(upload.staging);
    if (upload.commands != VK_NULL_HANDLE)
        vkFreeCommandBuffers(d, command_pool_, 1, &upload.commands);
    if (upload.fence != VK_NULL_HANDLE) vkDestroyFence(d, upload.fence, nullptr);
    upload = {};
}

bool ReplacementTextures::take_staging(VkDeviceSize size, Staging& staging, std::string& error) {
    auto best = spare_staging_.end();
    // Best fit: the smallest spare buffer that is large enough. For a request of 6000 bytes with
    // 4096, 16384 and 8192 spare, the 8192 one is taken.
    for (auto it = spare_staging_.begin(); it != spare_staging_.end(); ++it)
        if (it->size >= size && (best == spare_staging_.end() || it->size < best->size)) best = it;
    if (best != spare_staging_.end()) {
        staging = *best;
        spare_staging_bytes_ -= best->size;
        spare_staging_.erase(best);
        return true;
    }

    VkDevice d = device_.device;
    Staging made;
    // Rounds up to a power of two with a 4096-byte floor: 100 becomes 4096 and 5000 becomes 8192.
    // The rounded size is stored, so later lookups see the full capacity.
    made.size = std::bit_ceil(std::max(size, least_staging));
    // Frees whatever was made so far. `staging` is assigned only at the very end, so after a
    // failure the caller's object is unchanged.
    const auto fail = [&] {
        destroy(made);
        return false;
    };
    auto buffer = vk_info<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    buffer.size = made.size;
    buffer.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    buffer.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult res = fault("vkCreateBuffer");
    if (res == VK_SUCCESS) res = vkCreateBuffer(d, &buffer, nullptr, &made.buffer);
    if (!call(res, "vkCreateBuffer", error)) return fail();
    VkMemoryRequirements needs{};
    vkGetBufferMemoryRequirements(d, made.buffer, &needs);
    auto alloc = vk_info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    alloc.allocationSize = needs.size;
    // Host-coherent memory lets the texels be written with a plain memcpy and no explicit flush
    // before the submit.
    alloc.memoryTypeIndex =
        memory_type(needs.memoryTypeBits,
                    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    res = fault("vkAllocateMemory");
    if (res == VK_SUCCESS) res = vkAllocateMemory(d, &alloc, nullptr, &made.memory);
    if (!call(res, "vkAllocateMemory", error)) return fail();
    res = fault("vkBindBufferMemory");
    if (res == VK_SUCCESS) res = vkBindBufferMemory(d, made.buffer, made.memory, 0);
    if (!call(res, "vkBindBufferMemory", error)) return fail();
    void* mapped = nullptr;
    res = fault("vkMapMemory");
    // The mapping lasts as long as the buffer, so a reused buffer needs no new map call.
    if (res == VK_SUCCESS) res = vkMapMemory(d, made.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    if (!call(res, "vkMapMemory", error)) return fail();
    made.mapped = static_cast<std::uint8_t*>(mapped);
    staging = made;
    return true;
}

// Keeps the buffer if both the count and the byte limit allow it, otherwise destroys it. Either
// way `staging` ends up empty, so ownership is never held twice.
void ReplacementTextures::give_back(Staging& staging) {
    if (staging.buffer == VK_NULL_HANDLE) return;
    if (spare_staging_.size() < kept_staging_count &&
        spare_staging_bytes_ + staging.size <= kept_staging_bytes) {
        spare_staging_bytes_ += staging.size;
        spare_staging_.push_back(staging);
        staging = {};
    } else {
        destroy(staging);
    }
}

void ReplacementTextures::destroy(Staging& staging) {
    VkDevice d = device_.device;
    // Freeing the memory unmaps it.
    if (staging.buffer != VK_NULL_HANDLE) vkDestroyBuffer(d, staging.buffer, nullptr);
    if (staging.memory != VK_NULL_HANDLE) vkFreeMemory(d, staging.memory, nullptr);
    staging = {};
}

// Touches only buffers waiting for reuse; those of running uploads belong to `uploads_`.
void ReplacementTextures::drop_spare_staging() {
    for (Staging& staging : spare_staging_) destroy(staging);
    spare_staging_.clear();
    spare_staging_bytes_ = 0;
}

// Does the bookkeeping without any GPU object. A replacement noted twice first has its old size
// taken off, so 10 and then 30 bytes leave 30 in the total, not 40.
void ReplacementTextures::note_resident(const Replacement* replacement, std::uint64_t bytes) {
    auto [it, added] = residents_.try_emplace(replacement);
    if (!added) resident_bytes_ -= it->second.bytes;
    it->second.bytes = bytes;
    resident_bytes_ += bytes;
}

// Undoes everything a resident stands for: the byte total, the GPU objects, the owner's back
// pointer and the map entry. An unknown replacement is ignored.
void ReplacementTextures::note_evicted(const Replacement* replacement) {
    const auto it = residents_.find(replacement);
    if (it == residents_.end()) return;
    resident_bytes_ -= it->second.bytes;
    destroy(it->second);
    if (Replacement* owner = it->second.owner) {
        owner->resident = nullptr;
        // Back to idle, so the next draw that asks for this replacement has it decoded again.
        owner->state.store(DecodeState::idle, std::memory_order_release);
    }
    residents_.erase(it);
}

// Makes the image, memory, view and set, then submits the copy without waiting for it. On false
// the caller must destroy `resident`, which holds whatever was made; on true the staging objects
// belong to `uploads_` until the fence signals.
bool ReplacementTextures::upload(Replacement& r, Resident& resident) {
    VkDevice d = device_.device;
    const std::uint32_t w = r.decoded_width;
    const std::uint32_t h = r.decoded_height;
    const std::uint32_t levels = mip_levels(w, h);
    const std::string path = r.file.string();
    std::string error;

    auto image = vk_info<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    image.imageType = VK_IMAGE_TYPE_2D;
    image.format = VK_FORMAT_R8G8B8A8_UNORM;
    image.extent = {w, h, 1};
    image.mipLevels = levels;
    image.arrayLayers = 1;
    image.samples = VK_SAMPLE_COUNT_1_BIT;
    image.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Transfer source is needed besides destination, because without a ready mip chain each level
    // is blitted from the one above it.
    image.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                  VK_IMAGE_USAGE_SAMPLED_BIT;
    image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult res = fault("vkCreateImage");
    if (res == VK_SUCCESS) res = vkCreateImage(d, &image, nullptr, &resident.image);
    if (!call(res, "vkCreateImage", error)) return false;

    VkMemoryRequirements needs{};
    vkGetImageMemoryRequirements(d, resident.image, &needs);
    auto alloc = vk_info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    alloc.allocationSize = needs.size;
    alloc.memoryTypeIndex = memory_type(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    res = fault("vkAllocateMemory");
    if (res == VK_SUCCESS) res = vkAllocateMemory(d, &alloc, nullptr, &resident.memory);
    if (!call(res, "vkAllocateMemory", error)) {
        std::fprintf(stderr, "[texpack] no GPU memory for %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    res = fault("vkBindImageMemory");
    if (res == VK_SUCCESS) res = vkBindImageMemory(d, resident.image, resident.memory, 0);
    if (!call(res, "vkBindImageMemory", error)) return false;
    // The budget counts what the driver asks for, mip levels and alignment included, and not the
    // size of the decoded texels.
    resident.bytes = needs.size;

    auto view = vk_info<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view.image = resident.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
    res = fault("vkCreateImageView");
    if (res == VK_SUCCESS) res = vkCreateImageView(d, &view, nullptr, &resident.image_view);
    if (!call(res, "vkCreateImageView", error)) return false;

    auto set = vk_info<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    set.descriptorPool = descriptor_pool_;
    set.descriptorSetCount = 1;
    set.pSetLayouts = &device_.texture_layout;
    res = fault("vkAllocateDescriptorSets");
    if (res == VK_SUCCESS) res = vkAllocateDescriptorSets(d, &set, &resident.set);
    if (!call(res, "vkAllocateDescriptorSets", error)) {
        // Makes sure that the caller's destroy() does not try to free a set that was never
        // allocated.
        resident.set = VK_NULL_HANDLE;
        return false;
    }
    // The set can be written before the copy has run: it only names the layout the image will be
    // in when a draw samples it.
    write_descriptor(resident);

    // From here on a failure gives back the staging objects itself; the caller destroys the
    // image, its memory, view and set.
    Upload up;
    const auto fail = [&] {
        release(up);
        return false;
    };
    // With the loader's chain every level is copied in; without it the GPU blits the levels.
    const bool built = has_built_mips(r, levels);
    // The staging buffer holds level 0 followed by the loader's smaller levels, or level 0 alone
    // when the GPU builds the rest.
    const VkDeviceSize size = r.texels.size() + (built ? r.mips.size() : 0);
    if (!take_staging(size, up.staging, error)) return fail();
    std::memcpy(up.staging.mapped, r.texels.data(), r.texels.size());
    if (built) std::memcpy(up.staging.mapped + r.texels.size(), r.mips.data(), r.mips.size());

    auto cbi = vk_info<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    cbi.commandPool = command_pool_;
    cbi.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cbi.commandBufferCount = 1;
    res = fault("vkAllocateCommandBuffers");
    if (res == VK_SUCCESS) res = vkAllocateCommandBuffers(d, &cbi, &up.commands);
    if (!call(res, "vkAllocateCommandBuffers", error)) {
        // Keeps release() from freeing a command buffer that was never allocated.
        up.commands = VK_NULL_HANDLE;
        return fail();
    }
    auto fence = vk_info<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    res = fault("vkCreateFence");
    if (res == VK_SUCCESS) res = vkCreateFence(d, &fence, nullptr, &up.fence);
    if (!call(res, "vkCreateFence", error)) return fail();

    VkCommandBuffer cb = up.commands;
    auto begin = vk_info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    VkImage img = resident.image;
    // Starting from the undefined layout discards the old contents, which is fine because every
    // level is written afterwards. No earlier access has to be waited for, hence the empty source
    // mask.
    barrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
            level_barrier(img, 0, levels, VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT));
    if (built) {
        // One region per level, each starting where the previous one ends. A 4x4 image has level
        // offsets 0, 64 and 80, for 64, 16 and 4 bytes.
        std::vector<VkBufferImageCopy> copies(levels);
        VkDeviceSize offset = 0;
        for (std::uint32_t j = 0, lw = w, lh = h; j < levels; ++j) {
            copies[j].bufferOffset = offset;
            copies[j].imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, j, 0, 1};
            copies[j].imageExtent = {lw, lh, 1};
            offset += VkDeviceSize(lw) * lh * 4;
            lw = std::max(lw / 2, 1u);
            lh = std::max(lh / 2, 1u);
        }
        vkCmdCopyBufferToImage(cb, up.staging.buffer, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               levels, copies.data());
        // Work submitted later to the same queue waits at its fragment shader stage for the copy,
        // so a draw may use the image without the CPU waiting for the fence.
        barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                level_barrier(img, 0, levels, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT));
    } else {
        record_blitted_levels(cb, up.staging.buffer, img, w, h, levels);
    }
    vkEndCommandBuffer(cb);

    auto submit = vk_info<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    res = fault("vkQueueSubmit");
    if (res == VK_SUCCESS) res = vkQueueSubmit(device_.queue, 1, &submit, up.fence);
    // Nothing reached the queue, so the fence will never signal and the staging objects can be
    // given back at once.
    if (!call(res, "vkQueueSubmit", error)) return fail();
    // Marks the image as still being written. begin_frame clears this when the fence signals and
    // evicts no resident that has it set.
    resident.pending_fence = up.fence;
    uploads_.push_back(up);
    return true;
}

// Returns the set to draw with, or null when the replacement is not usable in this frame. A null
// is often temporary, so callers are expected to ask again on later draws, and those calls move
// the replacement from idle through decoding to upload.
VkDescriptorSet ReplacementTextures::descriptor(Replacement& r, TexturePack& pack,
                                                std::uint64_t frame, bool urgent) {
    if (!available()) return VK_NULL_HANDLE;
    if (const auto it = residents_.find(&r); it != residents_.end()) {
        // Every draw refreshes the frame number that eviction sorts by.
        it->second.last_used = frame;
        return it->second.set;
    }
    // Acquire pairs with the release store that published the state, so once it reads as decoded,
    // the texels and sizes written before that store are visible here.
    const DecodeState state = r.state.load(std::memory_order_acquire);
    if (state == DecodeState::idle) {
        pack.request(r, false);
        return VK_NULL_HANDLE;
    }
    if (state != DecodeState::decoded) return VK_NULL_HANDLE;
    // The first decoded replacement of a new frame resets the upload allowance.
    if (frame != upload_frame_) {
        upload_frame_ = frame;
        uploaded_this_frame_ = 0;
    }
    const std::uint64_t size = r.texels.size();
    // The first upload of a frame passes whatever its size, since otherwise a texture larger than
    // the limit would never get in. An urgent request ignores the limit but still adds to the
    // frame's total.
    if (!urgent && uploaded_this_frame_ > 0 && uploaded_this_frame_ + size > frame_upload_bytes)
        return VK_NULL_HANDLE;
    // The replacement stays decoded, so it can be uploaded by a later call once begin_frame has
    // evicted something.
    if (residents_.size() >= max_residents) return VK_NULL_HANDLE;
    // A decoder that produced too few texels for its size is not uploaded.
    if (r.decoded_width == 0 || r.decoded_height == 0 ||
        size < std::uint64_t{r.decoded_width} * r.decoded_height * 4) {
        // The failed state is final for draws: it is neither idle nor decoded, so later calls
        // return null without another decode or upload attempt.
        pack.consumed(r);
        r.state.store(DecodeState::failed, std::memory_order_release);
        return VK_NULL_HANDLE;
    }

    Resident resident;
    resident.owner = &r;
    if (!upload(r, resident)) {
        // The resident is not in the map or in the byte total yet, so destroying the local copy is
        // all the undoing it needs.
        destroy(resident);
        pack.consumed(r);
        r.state.store(DecodeState::failed, std::memory_order_release);
        return VK_NULL_HANDLE;
    }
    if (texture_pack_trace()) {
        std::printf("[texpack] frame %llu: uploaded %s (%llu KiB with mips)\n",
                    static_cast<unsigned long long>(frame), r.file.string().c_str(),
                    static_cast<unsigned long long>(resident.bytes / 1024));
        std::fflush(stdout);
    }
    uploaded_this_frame_ += size;
    resident.last_used = frame;
    resident_bytes_ += resident.bytes;
    pack.consumed(r);
    auto [it, added] = residents_.emplace(&r, resident);
    // Points at the map's entry and not at the local copy, so it can be set only after the
    // insertion; note_evicted and drop_all clear it before the entry goes.
    r.resident = &it->second;
    return it->second.set;
}

// Runs once per frame, in an order that matters: finished uploads are retired first, because only
// residents without a pending fence can be evicted afterwards.
void ReplacementTextures::begin_frame(std::uint64_t frame) {
    if (!available()) return;
    VkDevice d = device_.device;
    std::vector<Upload> waiting;
    for (Upload& up : uploads_) {
        // Only polls the fence and never blocks; an unfinished upload is kept for a later frame.
        if (vkGetFenceStatus(d, up.fence) != VK_SUCCESS) {
            waiting.push_back(up);
            continue;
        }
        // Must come before release(), which destroys the fence: a later fence could get the same
        // handle value and be mistaken for this one.
        for (auto& [owner, resident] : residents_)
            if (resident.pending_fence == up.fence) resident.pending_fence = VK_NULL_HANDLE;
        release(up);
    }
    uploads_ = std::move(waiting);
    // With the last upload in frame 200, the spare buffers are freed in frame 321.
    if (frame > upload_frame_ + staging_idle_frames) drop_spare_staging();

    // Eviction starts above the full budget but goes on down to seven eighths of it, 896 MiB for a
    // 1024 MiB budget, so that one new upload does not set it off again straight away. Dividing
    // before multiplying keeps a huge budget from overflowing.
    const auto over = [&] {
        return resident_bytes_ > budget_bytes_ / 8 * 7 || residents_.size() >= max_residents;
    };
    if (resident_bytes_ > budget_bytes_ || residents_.size() >= max_residents) {
        // Collected first and evicted afterwards, because note_evicted erases from the map being
        // walked here. A resident last drawn in frame 10 becomes a candidate in frame 15.
        std::vector<const Replacement*> candidates;
        for (const auto& [owner, resident] : residents_)
            if (resident.pending_fence == VK_NULL_HANDLE &&
                resident.last_used + eviction_age < frame)
                candidates.push_back(owner);
        // Oldest draw first, so the replacements least recently on screen go before the others.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](const Replacement* a, const Replacement* b) {
                             return residents_.at(a).last_used < residents_.at(b).last_used;
                         });
        for (const Replacement* owner : candidates) {
            if (!over()) break;
            note_evicted(owner);
        }
    }
    // Whatever is left was drawn recently or is still uploading, so the budget is exceeded for now
    // and not enforced. The message appears once until shutdown() resets the flag.
    if (resident_bytes_ > budget_bytes_ && !warned_) {
        std::fprintf(stderr,
                     "[texpack] the replacements drawn right now need %llu MB, over the %llu MB "
                     "budget (%s)\n",
                     static_cast<unsigned long long>(resident_bytes_ / mib),
                     static_cast<unsigned long long>(budget_bytes_ / mib), budget_variable);
        warned_ = true;
    }
}

// Forgets every resident and running upload but keeps the pools and samplers, so uploads can go on
// afterwards. Owners return to idle and are decoded again when next drawn.
void ReplacementTextures::drop_all() {
    if (device_.device != VK_NULL_HANDLE) {
        for (Upload& up : uploads_) {
            // The copy may still be reading the staging buffer, so its end is awaited before the
            // buffer is given back.
            vkWaitForFences(device_.device, 1, &up.fence, VK_TRUE, UINT64_MAX);
            release(up);
        }
    }
    uploads_.clear();
    for (auto& [owner, resident] : residents_) {
        destroy(resident);
        if (Replacement* r = resident.owner) {
            r->resident = nullptr;
            r->state.store(DecodeState::idle, std::memory_order_release);
        }
    }
    residents_.clear();
    resident_bytes_ = 0;
}

void ReplacementTextures::clear() { drop_all(); }

// Also serves the destructor and a failed initialize(). Without a device it only resets the
// fields, so repeated calls do no harm.
void ReplacementTextures::shutdown() {
    VkDevice d = device_.device;
    // Draws in flight may still sample the residents, and the fences in drop_all cover only the
    // uploads.
    if (d != VK_NULL_HANDLE) vkDeviceWaitIdle(d);
    drop_all();
    if (d != VK_NULL_HANDLE) {
        if (smooth_sampler_ != VK_NULL_HANDLE) vkDestroySampler(d, smooth_sampler_, nullptr);
        if (sharp_sampler_ != VK_NULL_HANDLE) vkDestroySampler(d, sharp_sampler_, nullptr);
        // Comes after drop_all, which frees individual sets and command buffers and needs both
        // pools for that.
        if (descriptor_pool_ != VK_NULL_HANDLE)
            vkDestroyDescriptorPool(d, descriptor_pool_, nullptr);
        if (command_pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(d, command_pool_, nullptr);
    }
    // Has to follow drop_all, which returns the staging buffers of running uploads to the spare
    // list, and precede the reset of `device_`, which destroying them needs.
    drop_spare_staging();
    device_ = {};
    memory_properties_ = {};
    command_pool_ = VK_NULL_HANDLE;
    descriptor_pool_ = VK_NULL_HANDLE;
    smooth_sampler_ = VK_NULL_HANDLE;
    sharp_sampler_ = VK_NULL_HANDLE;
    // The sharp setting is lost as well, so after a new initialize() it has to be set again.
    sharp_ = false;
    budget_bytes_ = 0;
    upload_frame_ = 0;
    uploaded_this_frame_ = 0;
    warned_ = false;
}

}  // namespace varnel::gpu
