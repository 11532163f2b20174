#pragma once
// The Vulkan instance, the device with its one queue, what the renderer learned of the device
// at start-up, the command pool and the breadcrumbs of a lost device.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct DeviceContext {
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory_properties{};
    VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
    VkCommandPool command_pool = VK_NULL_HANDLE;
    double timestamp_period = 0;
    std::uint64_t timestamp_mask = ~0ull;
    Breadcrumbs breadcrumbs;
    std::string device_name;
    bool vertex_buffer_storage = false;
    // Valid bits of the queue's timestamps, read when the device is picked.
    std::uint32_t timestamp_bits = 0;

    // Start-up steps, in order; each reports its first failing call through `error`.
    bool create_instance(SDL_Window* window, std::string& error);
    bool pick_device(std::string& error);
    // Turns on the decode check's feature when asked for and the device has it.
    bool create_device(bool& gpu_decode_checked, std::string& error);
    void create_breadcrumbs();
    bool create_command_pool(std::string& error);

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
};

}  // namespace varnel::gpu
