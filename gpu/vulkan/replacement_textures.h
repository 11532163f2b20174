#pragma once
// The replacement images of the texture pack on the GPU: each decoded replacement is uploaded
// into a mipmapped image with its own descriptor set when a draw first needs it, uploads are
// paced per frame, and the least recently drawn images are evicted over a memory budget or a
// count limit. Main thread only.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace varnel::gpu {

struct Replacement;
class TexturePack;
enum class ReplacementFilter : std::uint8_t;

// True for VK_SUCCESS; otherwise the error text becomes "<call> failed (<result>)".
bool check_vk(VkResult result, const char* call, std::string& error);

// The result check of the interface's Vulkan back end: prints failures to standard error.
void report_ui_vulkan_result(VkResult result);

class ReplacementTextures {
public:
    struct Device {
        VkPhysicalDevice physical = VK_NULL_HANDLE;
        VkDevice device = VK_NULL_HANDLE;
        VkQueue queue = VK_NULL_HANDLE;
        std::uint32_t queue_family = 0;
        VkDescriptorSetLayout texture_layout = VK_NULL_HANDLE;
    };

    struct Resident {
        Replacement* owner = nullptr;
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView image_view = VK_NULL_HANDLE;
        VkDescriptorSet set = VK_NULL_HANDLE;
        std::uint64_t bytes = 0;  // the image's memory with its mips
        std::uint64_t last_used = 0;
        VkFence pending_fence = VK_NULL_HANDLE;
    };

    // Consulted before each Vulkan call by name; a result other than VK_SUCCESS stands in for
    // the call's own (the call is not made). Empty in normal runs.
    using FaultHook = std::function<VkResult(const char* call)>;

    static constexpr std::uint32_t max_residents = 4096;
    static constexpr std::uint64_t frame_upload_bytes = 0x2000000;

    ReplacementTextures() = default;
    ~ReplacementTextures();
    ReplacementTextures(const ReplacementTextures&) = delete;
    ReplacementTextures& operator=(const ReplacementTextures&) = delete;

    bool initialize(const Device& device, std::string& error);
    void begin_frame(std::uint64_t frame);
    // The set of a resident replacement; otherwise requests its decoding or uploads it, and
    // answers null while the draw must use the guest texture.
    VkDescriptorSet descriptor(Replacement& replacement, TexturePack& pack, std::uint64_t frame,
                               bool urgent);
    void set_sharp(bool sharp);
    void clear();
    void shutdown();

    void set_fault_hook(FaultHook hook) { fault_ = std::move(hook); }

    // Bookkeeping of the residents that the status line shows; note_resident replaces the size
    // of a replacement that is already resident.
    void note_resident(const Replacement* replacement, std::uint64_t bytes);
    void note_evicted(const Replacement* replacement);

    std::uint64_t resident_count() const { return residents_.size(); }
    std::uint64_t resident_bytes() const { return resident_bytes_; }
    std::uint64_t budget_bytes() const { return budget_bytes_; }
    std::size_t pending_uploads() const { return uploads_.size(); }
    const Resident* resident(const Replacement& replacement) const;
    bool available() const { return device_.device != VK_NULL_HANDLE; }

private:
    // A host buffer mapped for its whole life, kept for the next upload once its copy is done
    // so that uploads write into memory that is already allocated and touched.
    struct Staging {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        std::uint8_t* mapped = nullptr;
        VkDeviceSize size = 0;
    };

    struct Upload {
        VkFence fence = VK_NULL_HANDLE;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        Staging staging;
    };

    bool upload(Replacement& replacement, Resident& resident);
    void write_descriptor(Resident& resident);
    void destroy(Resident& resident);
    void release(Upload& upload);
    bool take_staging(VkDeviceSize size, Staging& staging, std::string& error);
    void give_back(Staging& staging);
    void destroy(Staging& staging);
    void drop_spare_staging();
    VkSampler sampler_for(ReplacementFilter filter) const;
    std::uint32_t memory_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const;
    bool call(VkResult result, const char* name, std::string& error) const;
    VkResult fault(const char* name) const;
    void drop_all();

    Device device_;
    VkPhysicalDeviceMemoryProperties memory_properties_{};
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
    VkSampler smooth_sampler_ = VK_NULL_HANDLE;
    VkSampler sharp_sampler_ = VK_NULL_HANDLE;
    bool sharp_ = false;
    std::unordered_map<const Replacement*, Resident> residents_;
    std::vector<Upload> uploads_;
    std::vector<Staging> spare_staging_;
    VkDeviceSize spare_staging_bytes_ = 0;
    std::uint64_t resident_bytes_ = 0;
    std::uint64_t budget_bytes_ = 0;
    std::uint64_t upload_frame_ = 0;
    std::uint64_t uploaded_this_frame_ = 0;
    bool warned_ = false;
    FaultHook fault_;
};

// The budget in bytes for a SKRQ_TEXTURE_PACK_MEMORY value (null when unset).
std::uint64_t replacement_budget_bytes(const char* mib);

}  // namespace varnel::gpu
