/*
 * Brings up the objects in the order they depend on each other and takes them down in reverse. If
 * the instance, a physical device or the logical device cannot be had, the constructor returns
 * early and `device` stays null, so callers have to test it before using anything else. Work then
 * runs in pairs: begin_commands() hands out an open command buffer, the caller records into it,
 * and submit_and_wait() runs and frees it.
 */
#pragma once
// A Vulkan instance, device and queue of their own, without a window, with the texture set layout
// the renderer's pipelines use: what replacement images need, for their tests and benchmarks.
// Small helpers make host buffers and run one command buffer to completion.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

#include "gpu/vulkan/replacement_textures.h"

namespace varnel::gpu::test {

// Owns the instance, device, set layout and pool. The null defaults tell the destructor how far
// construction got.
struct HeadlessDevice {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t family = 0;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory{};

    HeadlessDevice() {
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo ii{};
        ii.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        ii.pApplicationInfo = &app;
        if (vkCreateInstance(&ii, nullptr, &instance) != VK_SUCCESS) return;
        // Asks for one device at most, so the first one listed is used even if there are more. The
        // call sets the count to 0 when there is none.
        std::uint32_t count = 1;
        vkEnumeratePhysicalDevices(instance, &count, &physical);
        if (count == 0) return;
        vkGetPhysicalDeviceMemoryProperties(physical, &memory);
        std::uint32_t families = 0;
        // The first call answers the number of families, the second fills the array sized from it.
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, nullptr);
        std::vector<VkQueueFamilyProperties> props(families);
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, props.data());
        for (std::uint32_t i = 0; i < families; ++i)
            if (props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
                family = i;
                break;
            }
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo qi{};
        qi.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        qi.queueFamilyIndex = family;
        qi.queueCount = 1;
        qi.pQueuePriorities = &priority;
        // No extensions are enabled, so there is no swapchain and nothing can be presented.
        VkDeviceCreateInfo di{};
        di.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        di.queueCreateInfoCount = 1;
        di.pQueueCreateInfos = &qi;
        if (vkCreateDevice(physical, &di, nullptr, &device) != VK_SUCCESS) return;
        vkGetDeviceQueue(device, family, 0, &queue);
        // One sampled image at binding 0, visible to the fragment stage alone.
        VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                             VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo li{};
        li.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        li.bindingCount = 1;
        li.pBindings = &binding;
        vkCreateDescriptorSetLayout(device, &li, nullptr, &layout);
        // Without the reset flag, buffers of this pool cannot be reset one by one, which is why
        // each is allocated for a single run and then freed.
        VkCommandPoolCreateInfo pi{};
        pi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        pi.queueFamilyIndex = family;
        vkCreateCommandPool(device, &pi, nullptr, &pool);
    }
    ~HeadlessDevice() {
        // The pool and layout belong to the device and go before it. Buffers, memory and images
        // that callers made on the device must be destroyed before this runs.
        if (device) {
            vkDestroyCommandPool(device, pool, nullptr);
            vkDestroyDescriptorSetLayout(device, layout, nullptr);
            vkDestroyDevice(device, nullptr);
        }
        if (instance) vkDestroyInstance(instance, nullptr);
    }
    // A copy would destroy the same handles a second time.
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;

    // Passes plain handles without ownership, so whatever is built from them must be gone before
    // this object.
    ReplacementTextures::Device values() const { return {physical, device, queue, family, layout}; }

    // The first memory type of `bits` with all of `flags`.
    std::uint32_t memory_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const {
        // Bit i of `bits` allows type i. With bits 0b110, type 0 is passed over and type 1 is
        // taken if it has every wanted flag; extra flags do no harm.
        for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags)
                return i;
        return 0;
    }

    // A buffer of `size` bytes bound to host-visible memory with `flags` as well.
    void host_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags flags,
                     VkBuffer& buffer, VkDeviceMemory& buffer_memory) const {
        VkBufferCreateInfo bi{};
        bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bi.size = size;
        bi.usage = usage;
        vkCreateBuffer(device, &bi, nullptr, &buffer);
        // The allocation uses the size the driver reports, which may exceed `size` through
        // alignment. Buffer and memory come back unmapped, and the caller frees both.
        VkMemoryRequirements needs;
        vkGetBufferMemoryRequirements(device, buffer, &needs);
        VkMemoryAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        ai.allocationSize = needs.size;
        ai.memoryTypeIndex =
            memory_type(needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | flags);
        vkAllocateMemory(device, &ai, nullptr, &buffer_memory);
        vkBindBufferMemory(device, buffer, buffer_memory, 0);
    }

    // A primary command buffer of the pool, begun.
    VkCommandBuffer begin_commands() const {
        VkCommandBufferAllocateInfo ci{};
        ci.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        ci.commandPool = pool;
        ci.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ci.commandBufferCount = 1;
        VkCommandBuffer cb;
        vkAllocateCommandBuffers(device, &ci, &cb);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        vkBeginCommandBuffer(cb, &begin);
        return cb;
    }

    // Ends `cb`, runs it to completion and frees it.
    void submit_and_wait(VkCommandBuffer cb) const {
        vkEndCommandBuffer(cb);
        VkSubmitInfo si{};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cb;
        // No fence is passed: waiting for the queue to go idle covers this submission and any
        // earlier one. The command buffer is then no longer pending, which freeing it requires.
        vkQueueSubmit(queue, 1, &si, VK_NULL_HANDLE);
        vkQueueWaitIdle(queue);
        vkFreeCommandBuffers(device, pool, 1, &cb);
    }
};

}  // namespace varnel::gpu::test
