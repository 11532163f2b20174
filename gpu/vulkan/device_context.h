#pragma once
// The Vulkan instance, the device with its one queue, what the renderer learned of the device
// at start-up, the command pool and the breadcrumbs of a lost device.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

class DeviceContext {
public:
    // Start-up steps, in order; each reports its first failing call through `error`.
    bool create_instance(SDL_Window* window, std::string& error);
    bool pick_device(std::string& error);
    // Turns on the decode check's feature when asked for and the device has it.
    bool create_device(bool& gpu_decode_checked, std::string& error);
    void create_breadcrumbs();
    // The first depth format the device renders into.
    void choose_depth_format();
    bool create_command_pool(std::string& error);
    // The timestamp period and mask of the queue's valid bits.
    void read_timestamps();
    // A vertex buffer of `size` bytes fits a storage-buffer binding.
    void check_vertex_storage(VkDeviceSize size) {
        vertex_buffer_storage_ = properties_.limits.maxStorageBufferRange >= size;
    }
    void take_device_name() { device_name_ = properties_.deviceName; }

    VkInstance instance() const { return instance_; }
    VkSurfaceKHR surface() const { return surface_; }
    VkPhysicalDevice physical() const { return physical_; }
    VkDevice device() const { return device_; }
    std::uint32_t queue_family() const { return queue_family_; }
    VkQueue queue() const { return queue_; }
    const VkPhysicalDeviceProperties& properties() const { return properties_; }
    const VkPhysicalDeviceMemoryProperties& memory_properties() const { return memory_properties_; }
    VkFormat depth_format() const { return depth_format_; }
    VkImageAspectFlags depth_aspect() const {
        if (depth_format_ == VK_FORMAT_D24_UNORM_S8_UINT ||
            depth_format_ == VK_FORMAT_D32_SFLOAT_S8_UINT)
            return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
        return VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    VkCommandPool command_pool() const { return command_pool_; }
    double timestamp_period() const { return timestamp_period_; }
    std::uint64_t timestamp_mask() const { return timestamp_mask_; }
    std::uint32_t timestamp_bits() const { return timestamp_bits_; }
    const std::string& device_name() const { return device_name_; }
    bool vertex_buffer_storage() const { return vertex_buffer_storage_; }

    // Breadcrumbs: markers written before and after the commands of each label, read back when
    // the device is lost.
    bool breadcrumbs_on() const { return breadcrumbs_.write_marker != nullptr; }
    void write_breadcrumb(VkCommandBuffer cmd, std::string label);
    // A label of frame `frame`'s commands, when breadcrumbs are on.
    void breadcrumb(VkCommandBuffer cmd, const std::string& text, std::uint64_t frame);
    // The labels around the last finished and last reached markers, to standard output.
    void report_breadcrumbs() const;
    const Breadcrumbs& breadcrumbs() const { return breadcrumbs_; }
    // Markers written by `write_marker` into `words` (two of them), as create_breadcrumbs sets
    // them up; tests use it without the extension.
    void use_breadcrumbs(PFN_vkCmdWriteBufferMarkerAMD write_marker,
                         volatile std::uint32_t* words) {
        breadcrumbs_.write_marker = write_marker;
        breadcrumbs_.words = words;
    }
    void destroy_breadcrumbs();

    // Creation routines report the first failing call through `error` and leave what they made
    // for the matching destroy routine.
    std::uint32_t find_memory_type(std::uint32_t bits, VkMemoryPropertyFlags props) const;
    bool create_image(std::uint32_t width, std::uint32_t height, VkFormat format,
                      VkImageUsageFlags usage, VkImage& image, VkDeviceMemory& memory,
                      VkImageView& view, VkImageAspectFlags aspect, std::string& error);
    void destroy_image(VkImage& image, VkDeviceMemory& memory, VkImageView& view);
    bool create_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags props,
                       StagingBuffer& out, std::string& error, std::uint32_t* type = nullptr,
                       bool map = true);
    void destroy_buffer(StagingBuffer& buffer);
    bool create_staging_buffer(VkDeviceSize size, StagingBuffer& out);
    // A primary command buffer of the device's pool, and a fence made signalled (so that the
    // first wait on it passes).
    VkResult allocate_commands(VkCommandBuffer& commands) const;
    VkResult create_signalled_fence(VkFence& fence) const;
    // Points a combined image-sampler descriptor at `view` sampled with `sampler`.
    void write_image_descriptor(VkDescriptorSet set, VkImageView view, VkSampler sampler) const;
    // Records with `record` into a command buffer of its own, submits it and waits for the queue.
    void run_commands(const std::function<void(VkCommandBuffer)>& record) const;
    // A target's first use moves its images out of the undefined layout.
    void initialize_layouts(VkCommandBuffer cmd, TargetImage& target) const;
    // Waits for `wait_on`; a lost device is reported (`what` names the wait) and ends the process.
    void wait_fence(VkFence wait_on, const char* what) const;
    [[noreturn]] void device_lost(const char* context) const;

private:
    VkInstance instance_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    std::uint32_t queue_family_ = 0;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties_{};
    VkPhysicalDeviceMemoryProperties memory_properties_{};
    VkFormat depth_format_ = VK_FORMAT_D32_SFLOAT;
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    double timestamp_period_ = 0;
    std::uint64_t timestamp_mask_ = ~0ull;
    Breadcrumbs breadcrumbs_;
    std::string device_name_;
    bool vertex_buffer_storage_ = false;
    // Valid bits of the queue's timestamps, read when the device is picked.
    std::uint32_t timestamp_bits_ = 0;
};

// A barrier on all commands that moves `image` from layout `from` to `to`.
void transition(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                VkImageAspectFlags aspect);

}  // namespace varnel::gpu
