// The device part: instance, device and queue, breadcrumbs, command pool, and the memory,
// image and buffer routines every other part makes its objects with, one-off command buffers,
// fence waits, layout barriers and the lost-device report.
#include <SDL_vulkan.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "gpu/vulkan/device_context.h"
#include "profile/env.h"
#include "profile/game_profile.h"

namespace varnel::gpu {
namespace {

// Exact, case-sensitive match of the whole name, so a longer name that merely starts with `name`
// does not count; an empty list gives false.
bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
    for (const auto& e : list)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

}  // namespace

// ---- start-up steps ----

bool DeviceContext::create_instance(SDL_Window* window, std::string& error) {
    // SDL and Vulkan both use the two-call pattern here: the first call, with a null array, yields
    // only the count, and the second fills an array of that size. The names SDL gives are the ones
    // it needs to make a surface for this window.
    unsigned count = 0;
    SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr);
    std::vector<const char*> extensions(count);
    SDL_Vulkan_GetInstanceExtensions(window, &count, extensions.data());
    std::uint32_t n = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> offered(n);
    vkEnumerateInstanceExtensionProperties(nullptr, &n, offered.data());
    auto iinfo = vk_struct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    // The Vulkan loader leaves out drivers that only implement the portability subset (such as a
    // layer over Metal) unless both the extension and the flag are given. The offer is checked
    // first because enabling an extension the loader lacks makes vkCreateInstance fail.
    if (has_extension(offered, "VK_KHR_portability_enumeration")) {
        extensions.push_back("VK_KHR_portability_enumeration");
        iinfo.flags |= 0x00000001;  // VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR
    }
    auto app = vk_struct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = game().program_name;
    app.apiVersion = VK_API_VERSION_1_1;
    // `iinfo` holds only pointers to `app` and to the data of `extensions`, so both must stay
    // alive and unchanged until vkCreateInstance returns.
    iinfo.pApplicationInfo = &app;
    iinfo.enabledExtensionCount = std::uint32_t(extensions.size());
    iinfo.ppEnabledExtensionNames = extensions.data();
    if (!vk_check(vkCreateInstance(&iinfo, nullptr, &instance_), "vkCreateInstance", error)) {
        // The handle is set back to null so that later tests of `instance_` don't take a failed
        // creation for a live instance.
        instance_ = VK_NULL_HANDLE;
        return false;
    }
    // The surface has to exist before pick_device, which asks each queue family whether it can
    // present to it. On failure the instance stays in `instance_`.
    if (!SDL_Vulkan_CreateSurface(window, instance_, &surface_)) {
        error = std::string("SDL_Vulkan_CreateSurface failed: ") + SDL_GetError();
        return false;
    }
    return true;
}

// Picks the GPU and the queue family together with the limits that later steps read, so it must
// follow create_instance and precede every step that uses `physical_`, `properties_` or
// `queue_family_`.
bool DeviceContext::pick_device(std::string& error) {
    std::uint32_t n = 0;
    vkEnumeratePhysicalDevices(instance_, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    if (n) vkEnumeratePhysicalDevices(instance_, &n, devices.data());
    if (devices.empty()) {
        error = "no Vulkan device found";
        return false;
    }
    // The first device is the fallback and the first discrete GPU replaces it: with integrated,
    // discrete, discrete in the list, the second entry is taken.
    physical_ = devices[0];
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
            physical_ = d;
            break;
        }
    }
    // Kept for the object's lifetime: find_memory_type searches the memory properties, while
    // read_timestamps, check_vertex_storage and take_device_name read the device properties.
    vkGetPhysicalDeviceProperties(physical_, &properties_);
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_properties_);

    n = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &n, nullptr);
    std::vector<VkQueueFamilyProperties> families(n);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &n, families.data());
    bool found = false;
    // One family must do both graphics and presentation, since create_device makes a single queue
    // and images can then pass from rendering to presenting without an ownership transfer. The
    // first family that qualifies wins; `!found` in the condition ends the search.
    for (std::uint32_t i = 0; i < n && !found; ++i) {
        VkBool32 present = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(physical_, i, surface_, &present);
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && present) {
            queue_family_ = i;
            found = true;
        }
    }
    if (!found) {
        error = "no graphics queue with presentation support";
        return false;
    }
    // Saved now because `families` is local. A value of 0 means that this queue family has no
    // timestamps.
    timestamp_bits_ = families[queue_family_].timestampValidBits;
    return true;
}

// Collects the extensions and optional features first and then makes the device, as neither can be
// added afterwards. A missing optional feature only prints a line; the one failure returned is
// that of vkCreateDevice.
bool DeviceContext::create_device(bool& gpu_decode_checked, std::string& error) {
    std::uint32_t n = 0;
    vkEnumerateDeviceExtensionProperties(physical_, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> device_ext(n);
    vkEnumerateDeviceExtensionProperties(physical_, nullptr, &n, device_ext.data());
    std::vector<const char*> enable{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    // Vulkan requires this extension to be enabled whenever a device offers it, so it isn't a
    // matter of choice.
    if (has_extension(device_ext, "VK_KHR_portability_subset"))
        enable.push_back("VK_KHR_portability_subset");
    if (env_set("GPU_BREADCRUMBS")) {
        if (has_extension(device_ext, VK_AMD_BUFFER_MARKER_EXTENSION_NAME)) {
            enable.push_back(VK_AMD_BUFFER_MARKER_EXTENSION_NAME);
            // This only notes that the extension is being enabled. breadcrumbs_on() stays false
            // until create_breadcrumbs has the buffer and the function pointer.
            breadcrumbs_.enabled = true;
        } else {
            std::cout << "[render] " << env_name("GPU_BREADCRUMBS")
                      << " needs VK_AMD_buffer_marker, which this device lacks" << std::endl;
        }
    }
    // `features` starts with everything off, and each feature is switched on only after
    // `supported` shows it; asking for one the device lacks makes vkCreateDevice fail.
    VkPhysicalDeviceFeatures supported{}, features{};
    vkGetPhysicalDeviceFeatures(physical_, &supported);
    // On wherever the device has it, unless the environment turns it off. With it, buffer accesses
    // beyond the bound range have bounded results instead of undefined behaviour.
    if (supported.robustBufferAccess && !env_set("NO_ROBUST_BUFFERS")) {
        features.robustBufferAccess = VK_TRUE;
        std::cout << "[render] robust buffer access on" << std::endl;
    } else {
        std::cout << "[render] robust buffer access off" << std::endl;
    }
    if (env_set("CHECK_GPU_DECODE")) {
        if (supported.vertexPipelineStoresAndAtomics) {
            features.vertexPipelineStoresAndAtomics = VK_TRUE;
            // Set only when the feature is really being enabled; otherwise the caller's value is
            // left as it was.
            gpu_decode_checked = true;
        } else {
            std::cout << "[render] " << env_name("CHECK_GPU_DECODE")
                      << " needs vertexPipelineStoresAndAtomics, which this device lacks"
                      << std::endl;
        }
    }
    const float priority = 1.0f;
    auto qinfo = vk_struct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    qinfo.queueFamilyIndex = queue_family_;
    qinfo.queueCount = 1;
    qinfo.pQueuePriorities = &priority;
    auto dinfo = vk_struct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    dinfo.queueCreateInfoCount = 1;
    dinfo.pQueueCreateInfos = &qinfo;
    dinfo.enabledExtensionCount = std::uint32_t(enable.size());
    dinfo.ppEnabledExtensionNames = enable.data();
    dinfo.pEnabledFeatures = &features;
    if (!vk_check(vkCreateDevice(physical_, &dinfo, nullptr, &device_), "vkCreateDevice", error)) {
        device_ = VK_NULL_HANDLE;
        return false;
    }
    // Index 0 is the only valid one, as `queueCount` above is 1. The queue belongs to the device
    // and is never destroyed separately.
    vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
    return true;
}

// Needs the device, and `enabled` as set by create_device. Failure here is not an error for the
// caller: the renderer carries on without markers, which is why the message in `ignored` is
// dropped.
void DeviceContext::create_breadcrumbs() {
    if (!breadcrumbs_.enabled) return;
    StagingBuffer b;
    std::string ignored;
    // Host-coherent memory lets report_breadcrumbs read the markers through the mapped pointer
    // with no invalidate call. Only the first 8 of the 256 bytes are used: the word at offset 0
    // for markers reached, the word at offset 4 for markers finished.
    const bool made = create_buffer(
        256, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, b, ignored);
    breadcrumbs_.buffer = b.buffer;
    breadcrumbs_.memory = b.memory;
    breadcrumbs_.words = static_cast<volatile std::uint32_t*>(b.mapped);
    // An extension function, so its address is fetched from the device at run time; the result is
    // null when the device doesn't provide it.
    breadcrumbs_.write_marker = reinterpret_cast<PFN_vkCmdWriteBufferMarkerAMD>(
        vkGetDeviceProcAddr(device_, "vkCmdWriteBufferMarkerAMD"));
    if (made && breadcrumbs_.write_marker) {
        // Zero stands for "no marker yet", so a report made before the GPU writes anything doesn't
        // show leftover memory contents.
        breadcrumbs_.words[0] = 0;
        breadcrumbs_.words[1] = 0;
        std::cout << "[render] GPU breadcrumbs on" << std::endl;
    } else {
        // breadcrumbs_on() tests this pointer, so clearing it turns all marking off even when the
        // function was found but the buffer failed.
        breadcrumbs_.write_marker = nullptr;
        std::cout << "[render] GPU breadcrumbs unavailable" << std::endl;
    }
}

// Tries the formats in order of preference and stops at the first that can be a depth attachment
// with optimal tiling, the tiling create_image uses. Vulkan requires D16_UNORM to qualify, so the
// search ends at the fourth entry at the latest. Run it before depth_format() or depth_aspect() is
// used, as both follow the choice.
void DeviceContext::choose_depth_format() {
    for (VkFormat f :
         {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_X8_D24_UNORM_PACK32,
          VK_FORMAT_D16_UNORM, VK_FORMAT_D32_SFLOAT_S8_UINT}) {
        VkFormatProperties props;
        vkGetPhysicalDeviceFormatProperties(physical_, f, &props);
        if (props.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            depth_format_ = f;
            if (f != VK_FORMAT_D32_SFLOAT)
                std::cout << "[render] no 32-bit float depth buffer; using format " << int(f)
                          << std::endl;
            return;
        }
    }
}

bool DeviceContext::create_command_pool(std::string& error) {
    auto cinfo = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // Lets a command buffer from this pool be reset and recorded again on its own; without the
    // flag only the whole pool could be reset.
    cinfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    cinfo.queueFamilyIndex = queue_family_;
    return vk_check(vkCreateCommandPool(device_, &cinfo, nullptr, &command_pool_),
                    "vkCreateCommandPool", error);
}

// Works on values saved by pick_device, so it makes no Vulkan call.
void DeviceContext::read_timestamps() {
    timestamp_period_ = properties_.limits.timestampPeriod;
    // A shift by 64 would be undefined in C++, hence the separate case. With 36 valid bits the
    // mask is 0xFFFFFFFFF; with 0 valid bits it is 0.
    timestamp_mask_ = timestamp_bits_ >= 64 ? ~0ull : (1ull << timestamp_bits_) - 1;
}

// ---- breadcrumbs ----

void DeviceContext::write_breadcrumb(VkCommandBuffer cmd, std::string label) {
    // Numbers are raised before use, which keeps 0 free to mean "none" in the mapped words. Labels
    // go into a ring: once it is full, a new label replaces the one recorded `breadcrumb_labels`
    // markers earlier.
    const std::uint32_t n = ++breadcrumbs_.count;
    breadcrumbs_.labels[n % breadcrumb_labels] = std::move(label);
    // Both markers carry the same number. The top-of-pipe write lands as soon as the GPU reaches
    // this point, the bottom-of-pipe write only when the commands ahead of it have completed, so
    // the gap between the two words shows where the GPU was working. `write_marker` must not be
    // null; breadcrumb() checks that first.
    breadcrumbs_.write_marker(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, breadcrumbs_.buffer, 0, n);
    breadcrumbs_.write_marker(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, breadcrumbs_.buffer, 4, n);
}

// Called while the process is ending after a lost device, so it reads only host memory and makes
// no Vulkan call.
void DeviceContext::report_breadcrumbs() const {
    if (!breadcrumbs_.words) return;
    // Each word is read once into a local, so that the summary line and the list below agree even
    // if the mapped memory changes meanwhile.
    const std::uint32_t reached = breadcrumbs_.words[0];
    const std::uint32_t finished = breadcrumbs_.words[1];
    const std::uint32_t count = breadcrumbs_.count;
    const auto& labels = breadcrumbs_.labels;
    std::cout << "[render] breadcrumbs: last finished " << finished << " "
              << labels[finished % breadcrumb_labels] << "; last reached " << reached << " "
              << labels[reached % breadcrumb_labels] << "; last recorded " << count << "\n";
    // Shows up to nine finished markers and up to 24 after them. With finished 10, reached 12 and
    // count 40 the list runs from 2 to 34: 2 to 10 done, 11 and 12 busy, 13 to 34 queued. With
    // finished 8 or less it starts at 1, which avoids an unsigned subtraction below zero. The sums
    // are 64-bit so that adding 24 can't wrap.
    const std::uint64_t first = finished > 8 ? finished - 8 : 1;
    const std::uint64_t last = std::min<std::uint64_t>(count, std::uint64_t(finished) + 24);
    for (std::uint64_t i = first; i <= last; ++i) {
        const char* state = i <= finished ? " done " : i <= reached ? " busy " : " queued ";
        std::cout << "[render]   " << i << state << labels[i % breadcrumb_labels] << "\n";
    }
}

void DeviceContext::destroy_breadcrumbs() {
    // The unmap depends on the buffer because use_breadcrumbs can set `words` to memory that isn't
    // a mapping made here; with no buffer that pointer is just dropped.
    if (breadcrumbs_.buffer) {
        vkDestroyBuffer(device_, breadcrumbs_.buffer, nullptr);
        if (breadcrumbs_.words) vkUnmapMemory(device_, breadcrumbs_.memory);
    }
    if (breadcrumbs_.memory) vkFreeMemory(device_, breadcrumbs_.memory, nullptr);
    breadcrumbs_.words = nullptr;
}

// ---- memory, images and buffers ----

std::uint32_t DeviceContext::find_memory_type(std::uint32_t bits,
                                              VkMemoryPropertyFlags props) const {
    // Bit i of `bits` says that the resource may live in memory type i, and comparing with `==
    // props` demands all the wanted flags, not just one. With bits 0b0110 and a host-visible
    // request, type 0 is skipped unseen, and type 2 is returned if type 1 isn't host-visible.
    for (std::uint32_t i = 0; i < memory_properties_.memoryTypeCount; ++i)
        if ((bits & (1u << i)) &&
            (memory_properties_.memoryTypes[i].propertyFlags & props) == props)
            return i;
    return 0;
}

// Makes a 2D image with one mip level and one layer, in device-local memory of its own. Pass the
// three handles in as null: an early return leaves the later ones untouched, and destroy_image
// decides by testing them.
bool DeviceContext::create_image(std::uint32_t width, std::uint32_t height, VkFormat format,
                                 VkImageUsageFlags usage, VkImage& image, VkDeviceMemory& memory,
                                 VkImageView& view, VkImageAspectFlags aspect, std::string& error) {
    auto info = vk_struct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!vk_check(vkCreateImage(device_, &info, nullptr, &image), "vkCreateImage", error))
        return false;
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device_, image, &req);
    auto alloc = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex =
        find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!vk_check(vkAllocateMemory(device_, &alloc, nullptr, &memory), "vkAllocateMemory", error))
        return false;
    vkBindImageMemory(device_, image, memory, 0);
    // Vulkan doesn't allow a view of an image whose usage has none of these kinds. An image used
    // only for transfers, say TRANSFER_SRC with TRANSFER_DST, therefore succeeds with a null view.
    const VkImageUsageFlags viewed = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
                                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                     VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (!(usage & viewed)) {
        view = VK_NULL_HANDLE;
        return true;
    }
    auto vinfo = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    vinfo.image = image;
    vinfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vinfo.format = format;
    vinfo.subresourceRange = {aspect, 0, 1, 0, 1};
    return vk_check(vkCreateImageView(device_, &vinfo, nullptr, &view), "vkCreateImageView", error);
}

VkResult DeviceContext::allocate_commands(VkCommandBuffer& commands) const {
    auto alloc =
        vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    alloc.commandPool = command_pool();
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    return vkAllocateCommandBuffers(device_, &alloc, &commands);
}

VkResult DeviceContext::create_signalled_fence(VkFence& fence) const {
    auto info = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    return vkCreateFence(device_, &info, nullptr, &fence);
}

void DeviceContext::write_image_descriptor(VkDescriptorSet set, VkImageView view,
                                           VkSampler sampler) const {
    // The descriptor records the layout the image will have when a shader reads it, so the image
    // must have been moved to SHADER_READ_ONLY_OPTIMAL by then. This call doesn't move it.
    VkDescriptorImageInfo image{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    auto write = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
}

// The view goes before its image and the image before its memory. Nulling the handles makes a
// second call harmless and lets the same variables be passed to create_image again. The GPU must
// have finished with the image.
void DeviceContext::destroy_image(VkImage& image, VkDeviceMemory& memory, VkImageView& view) {
    if (view) vkDestroyImageView(device_, view, nullptr);
    if (image) vkDestroyImage(device_, image, nullptr);
    if (memory) vkFreeMemory(device_, memory, nullptr);
    image = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    view = VK_NULL_HANDLE;
}

// Pass an empty `out`, since destroy_buffer later frees whatever handles it holds. Memory that
// gets mapped stays mapped until destroy_buffer.
bool DeviceContext::create_buffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                  VkMemoryPropertyFlags props, StagingBuffer& out,
                                  std::string& error, std::uint32_t* type, bool map) {
    auto info = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!vk_check(vkCreateBuffer(device_, &info, nullptr, &out.buffer), "vkCreateBuffer", error))
        return false;
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device_, out.buffer, &req);
    auto alloc = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = find_memory_type(req.memoryTypeBits, props);
    // Reported before the allocation, so the caller learns the chosen type even if the allocation
    // then fails.
    if (type) *type = alloc.memoryTypeIndex;
    if (!vk_check(vkAllocateMemory(device_, &alloc, nullptr, &out.memory), "vkAllocateMemory",
                  error))
        return false;
    if (!vk_check(vkBindBufferMemory(device_, out.buffer, out.memory, 0), "vkBindBufferMemory",
                  error))
        return false;
    // With `map` false, or memory the host can't see, `out.mapped` isn't touched, and a caller
    // that wants access has to map the memory itself.
    if (map && (props & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
        return vk_check(vkMapMemory(device_, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped),
                        "vkMapMemory", error);
    return true;
}

void DeviceContext::destroy_buffer(StagingBuffer& b) {
    if (b.mapped) vkUnmapMemory(device_, b.memory);
    if (b.buffer) vkDestroyBuffer(device_, b.buffer, nullptr);
    if (b.memory) vkFreeMemory(device_, b.memory, nullptr);
    // Clearing all the fields makes a repeated call do nothing and leaves the struct ready for
    // create_buffer.
    b = {};
}

// Unlike create_buffer it cleans up after itself: on failure `out` comes back empty and the caller
// has nothing to destroy. The reason for the failure is not passed on.
bool DeviceContext::create_staging_buffer(VkDeviceSize size, StagingBuffer& out) {
    std::string ignored;
    if (create_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                      out, ignored))
        return true;
    destroy_buffer(out);
    return false;
}

// The barrier is as broad as it can be: all earlier work finishes and its writes become visible
// before any later work starts. That suits every pair of layouts at the price of stalling the GPU.
// Passing UNDEFINED as `from` lets the driver discard the image's contents.
void transition(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                VkImageAspectFlags aspect) {
    auto b = vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    // One mip level and one layer, which is all that create_image makes.
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
}

void DeviceContext::initialize_layouts(VkCommandBuffer cmd, TargetImage& target) const {
    // Without this test a second call would move the images from UNDEFINED again and could lose
    // what was rendered into them.
    if (target.layouts_initialized) return;
    transition(cmd, target.color, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // depth_aspect() adds the stencil aspect for combined formats, because a barrier on such an
    // image has to name both.
    transition(cmd, target.depth, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, depth_aspect());
    // Set when the barriers are recorded, not when they run, so `cmd` must be submitted ahead of
    // any other work that uses the target.
    target.layouts_initialized = true;
}

// Because it returns only after the queue is idle, `record` may capture locals by reference and
// the caller may free staging buffers right afterwards. The wait covers everything submitted to
// the queue, not just these commands, which makes it costly during a frame. If no command buffer
// can be allocated, `record` is never called.
void DeviceContext::run_commands(const std::function<void(VkCommandBuffer)>& record) const {
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (allocate_commands(cmd) != VK_SUCCESS) return;
    auto begin = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    record(cmd);
    vkEndCommandBuffer(cmd);
    auto submit = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE);
    vkQueueWaitIdle(queue_);
    // Allowed only because the queue is idle: a command buffer must not be freed while it is
    // pending.
    vkFreeCommandBuffers(device_, command_pool_, 1, &cmd);
}

void DeviceContext::wait_fence(VkFence wait_on, const char* what) const {
    // There is no timeout, so this blocks until the fence signals or the device is lost. The fence
    // stays signalled; resetting it is up to the caller.
    if (vkWaitForFences(device_, 1, &wait_on, VK_TRUE, UINT64_MAX) == VK_ERROR_DEVICE_LOST)
        device_lost(what);
}

void DeviceContext::device_lost(const char* context) const {
    std::cout << "[render] the GPU stopped responding (VK_ERROR_DEVICE_LOST) in " << context
              << "\n";
    report_breadcrumbs();
    // std::_Exit flushes no streams and runs no destructors or exit handlers, so without these two
    // flushes the report could be lost.
    std::cout.flush();
    std::fflush(stdout);
    std::_Exit(3);
}

}  // namespace varnel::gpu
