// Renderer set-up and shut-down: the window, instance, device, swapchain and every device-wide
// resource; the interface back end; and the small device helpers the other files use.
#include <SDL_vulkan.h>
#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <chrono>
#include <cstring>
#include <iostream>

#include "profile/env.h"
#include "profile/game_profile.h"
#include "settings/settings.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/pipeline_states.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {
namespace {

const std::uint32_t vertex_spirv[] = {
#include "gpu/vulkan/shaders/vertex_vert.spv.inc"
};
const std::uint32_t decode_spirv[] = {
#include "gpu/vulkan/shaders/gpu_decode_vert.spv.inc"
};
const std::uint32_t decode_check_spirv[] = {
#include "gpu/vulkan/shaders/gpu_decode_check_vert.spv.inc"
};
const std::uint32_t fragment_spirv[] = {
#include "gpu/vulkan/shaders/fragment_frag.spv.inc"
};

using Impl = VulkanRenderer::Impl;

bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
    for (const auto& e : list)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

// The game pass: colour R8G8B8A8 and depth, each loaded unless the variant's bit says otherwise.
VkResult create_game_pass(VkDevice device, VkFormat depth, std::uint32_t dont_load,
                          VkRenderPass& out) {
    VkAttachmentDescription att[2]{};
    att[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    att[1].format = depth;
    for (int i = 0; i < 2; ++i) {
        att[i].samples = VK_SAMPLE_COUNT_1_BIT;
        att[i].loadOp =
            (dont_load >> i) & 1 ? VK_ATTACHMENT_LOAD_OP_DONT_CARE : VK_ATTACHMENT_LOAD_OP_LOAD;
        att[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        att[i].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        att[i].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    }
    att[0].initialLayout = att[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att[1].initialLayout = att[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &color;
    sub.pDepthStencilAttachment = &depth_ref;
    auto info = vk_struct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = 2;
    info.pAttachments = att;
    info.subpassCount = 1;
    info.pSubpasses = &sub;
    return vkCreateRenderPass(device, &info, nullptr, &out);
}

VkSampler make_sampler(VkDevice device, VkFilter filter, VkSamplerAddressMode mode) {
    auto info = vk_struct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    info.magFilter = info.minFilter = filter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = info.addressModeV = info.addressModeW = mode;
    info.maxLod = 1.0f;
    VkSampler s = VK_NULL_HANDLE;
    vkCreateSampler(device, &info, nullptr, &s);
    return s;
}

bool initialize_impl(Impl& r, const RendererConfig& config, std::string& error);

}  // namespace

std::string default_window_title() {
    const char* name = game().program_name;
    return name ? name : "";
}

// ---- device helpers ----

void Impl::transition(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                      VkImageAspectFlags aspect) {
    auto b = vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
}

void Impl::initialize_layouts(VkCommandBuffer cmd, Target& target) {
    if (target.layouts_initialized) return;
    transition(cmd, target.color, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    transition(cmd, target.depth, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, depth_aspect());
    target.layouts_initialized = true;
}

void Impl::run_commands(const std::function<void(VkCommandBuffer)>& record) {
    auto alloc =
        vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    alloc.commandPool = command_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (vkAllocateCommandBuffers(device, &alloc, &cmd) != VK_SUCCESS) return;
    auto begin = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    record(cmd);
    vkEndCommandBuffer(cmd);
    auto submit = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE);
    vkQueueWaitIdle(queue);
    vkFreeCommandBuffers(device, command_pool, 1, &cmd);
}

void Impl::wait_fence(VkFence wait_on, const char* what) {
    if (vkWaitForFences(device, 1, &wait_on, VK_TRUE, UINT64_MAX) == VK_ERROR_DEVICE_LOST)
        device_lost(what);
}

Extent Impl::wanted_target_extent() const {
    return gpu::wanted_target_extent(content_extent, render_extent, internal_scale, aspect);
}

void Impl::update_content_rect() {
    content_offset = {};
    content_extent = swapchain_extent;
}

void Impl::follow_window() {
    if (!available || in_frame) return;
    const Extent wanted = wanted_target_extent();
    if (!follow.check(wanted, render_extent, frame_held)) return;
    resize_targets(wanted);
}

void Impl::recreate_swapchain() {
    int w = 0, h = 0;
    if (window) SDL_Vulkan_GetDrawableSize(window, &w, &h);
    if (w < 1 || h < 1) return;
    vkDeviceWaitIdle(device);
    destroy_swapchain_views();
    const std::uint32_t before = image_count;
    std::string error;
    if (!create_swapchain(error)) {
        std::cout << "[render] cannot recreate the swapchain: " << error << std::endl;
        return;
    }
    update_content_rect();
    if (ui_ready && image_count != before) ImGui_ImplVulkan_SetMinImageCount(image_count);
}

void Impl::update_display_info() {
    refresh_hz = 0;
    if (window) {
        SDL_DisplayMode mode;
        const int display = SDL_GetWindowDisplayIndex(window);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0)
            refresh_hz = float(mode.refresh_rate);
    }
    perf::set_display_info(present_mode_name(present_mode), swapchain_extent.width,
                           swapchain_extent.height, refresh_hz);
}

// ---- the public object ----

VulkanRenderer::VulkanRenderer() : impl_(std::make_unique<Impl>()) {}

VulkanRenderer::~VulkanRenderer() { shutdown(); }

bool VulkanRenderer::initialize(const RendererConfig& config, std::string& error) {
    if (impl_->available) return true;
    return initialize_impl(*impl_, config, error);
}

bool VulkanRenderer::available() const { return impl_ && impl_->available; }
std::string VulkanRenderer::device_name() const { return impl_ ? impl_->device_name : ""; }
float VulkanRenderer::display_refresh() const { return impl_ ? impl_->refresh_hz : 0; }
std::uint64_t VulkanRenderer::draws_submitted() const { return impl_ ? impl_->draws_submitted : 0; }
CameraReading VulkanRenderer::camera() const { return impl_ ? impl_->camera : CameraReading{}; }
bool VulkanRenderer::check_gpu_decode() const { return impl_ && impl_->gpu_decode_checked; }
SDL_Window* VulkanRenderer::window() const { return impl_ ? impl_->window : nullptr; }
void VulkanRenderer::request_quit() { impl_->quit = true; }
bool VulkanRenderer::quit_requested() const { return impl_->quit; }

void VulkanRenderer::set_draw_observer(DrawObserver observer, bool needs_decoded_vertices) {
    observer_ = std::move(observer);
    observer_needs_vertices_ = needs_decoded_vertices;
}

void VulkanRenderer::set_perf_overlay(bool shown) {
    impl_->overlay_shown = shown && impl_->overlay_available;
}

bool VulkanRenderer::initialize_ui(std::string& error) {
    Impl& r = *impl_;
    if (!r.available) {
        error = "no renderer";
        return false;
    }
    if (r.ui_ready) return true;
    if (!ImGui::GetCurrentContext()) {
        error = "no interface context";
        return false;
    }
    VkAttachmentDescription att{};
    att.format = r.surface_format;
    att.samples = VK_SAMPLE_COUNT_1_BIT;
    att.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att.initialLayout = att.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    auto info = vk_struct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = 1;
    info.pAttachments = &att;
    info.subpassCount = 1;
    info.pSubpasses = &sub;
    if (!vk_check(vkCreateRenderPass(r.device, &info, nullptr, &r.ui_pass), "vkCreateRenderPass",
                  error))
        return false;
    if (!r.create_ui_framebuffers(error)) return false;
    // Version 1.86 of the back end allocates its font descriptor set from a pool of ours.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 128};
    auto pool =
        vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool.maxSets = 128;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    if (!vk_check(vkCreateDescriptorPool(r.device, &pool, nullptr, &r.ui_descriptor_pool),
                  "vkCreateDescriptorPool", error))
        return false;
    ImGui_ImplVulkan_InitInfo init{};
    init.Instance = r.instance;
    init.PhysicalDevice = r.physical;
    init.Device = r.device;
    init.QueueFamily = r.queue_family;
    init.Queue = r.queue;
    init.DescriptorPool = r.ui_descriptor_pool;
    init.Subpass = 0;
    init.MinImageCount = std::max<std::uint32_t>(2, r.image_count);
    init.ImageCount =
        std::max<std::uint32_t>({std::uint32_t(r.swapchain_images.size()), r.image_count, 8u});
    init.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    init.CheckVkResultFn = report_ui_vulkan_result;
    if (!ImGui_ImplVulkan_Init(&init, r.ui_pass)) {
        error = "ImGui_ImplVulkan_Init failed";
        return false;
    }
    r.run_commands([](VkCommandBuffer cmd) { ImGui_ImplVulkan_CreateFontsTexture(cmd); });
    ImGui_ImplVulkan_DestroyFontUploadObjects();
    if (!r.create_ui_image_path(error)) return false;
    r.ui_ready = true;
    return true;
}

void VulkanRenderer::shutdown_ui() {
    Impl& r = *impl_;
    if (!r.ui_ready) return;
    vkDeviceWaitIdle(r.device);
    r.destroy_ui_image_path();
    ImGui_ImplVulkan_Shutdown();
    r.ui_ready = false;
    for (VkFramebuffer fb : r.ui_framebuffers) vkDestroyFramebuffer(r.device, fb, nullptr);
    r.ui_framebuffers.clear();
    if (r.ui_pass) vkDestroyRenderPass(r.device, r.ui_pass, nullptr);
    r.ui_pass = VK_NULL_HANDLE;
    if (r.ui_descriptor_pool) vkDestroyDescriptorPool(r.device, r.ui_descriptor_pool, nullptr);
    r.ui_descriptor_pool = VK_NULL_HANDLE;
}

void VulkanRenderer::begin_ui_frame() {
    if (impl_->ui_ready) ImGui_ImplVulkan_NewFrame();
}

void VulkanRenderer::shutdown() {
    if (!impl_) return;
    Impl& r = *impl_;
    if (r.gamepad) SDL_GameControllerClose(r.gamepad);
    r.gamepad = nullptr;
    if (r.device) {
        VkDevice d = r.device;
        vkDeviceWaitIdle(d);
        if (r.ui_ready && ImGui::GetCurrentContext()) shutdown_ui();
        r.destroy_ui_image_path();
        r.destroy_swapchain_views();
        if (r.ui_pass) vkDestroyRenderPass(d, r.ui_pass, nullptr);
        if (r.ui_descriptor_pool) vkDestroyDescriptorPool(d, r.ui_descriptor_pool, nullptr);
        for (auto& [key, texture] : r.textures) r.destroy_texture(texture);
        r.textures.clear();
        for (Impl::FrameSlot& s : r.slots) {
            for (Impl::Texture& t : s.retired_textures) r.destroy_texture(t);
            s.retired_textures.clear();
            for (auto& [buffer, memory] : s.retired_buffers) {
                vkDestroyBuffer(d, buffer, nullptr);
                vkFreeMemory(d, memory, nullptr);
            }
            s.retired_buffers.clear();
            r.destroy_buffer(s.staging);
        }
        r.destroy_texture(r.white_texture);
        r.destroy_buffer(r.texture_upload);
        r.pending_textures.clear();
        r.decode_pool.reset();
        r.destroy_overlay();
        r.destroy_upload();
        r.destroy_writeback();
        r.destroy_buffer(r.window_capture);
        if (r.breadcrumbs.buffer) {
            vkDestroyBuffer(d, r.breadcrumbs.buffer, nullptr);
            if (r.breadcrumbs.words) vkUnmapMemory(d, r.breadcrumbs.memory);
        }
        if (r.breadcrumbs.memory) vkFreeMemory(d, r.breadcrumbs.memory, nullptr);
        r.breadcrumbs.words = nullptr;
        r.stop_prewarm();
        if (r.prewarm_taken > 0)
            std::cout << "[render] " << r.prewarm_taken
                      << " pipelines came from the background prewarm" << std::endl;
        r.report_pipelines(true);
        if (r.pipeline_cache) vkDestroyPipelineCache(d, r.pipeline_cache, nullptr);
        for (auto& [key, pipeline] : r.pipelines) vkDestroyPipeline(d, pipeline, nullptr);
        r.pipelines.clear();
        for (auto& [key, pipeline] : r.prewarm->pipelines) vkDestroyPipeline(d, pipeline, nullptr);
        r.prewarm->pipelines.clear();
        r.last_key_valid = false;
        r.destroy_buffer(r.vertex_buffer);
        r.destroy_buffer(r.index_buffer);
        for (VkSampler s : {r.linear_repeat, r.nearest_repeat, r.linear_clamp, r.nearest_clamp})
            if (s) vkDestroySampler(d, s, nullptr);
        // Sampled copies of targets hold sets of the pool.
        for (auto& [address, target] : r.targets) r.destroy_target(target);
        r.targets.clear();
        if (r.descriptor_pool) vkDestroyDescriptorPool(d, r.descriptor_pool, nullptr);
        r.replacements.shutdown();
        r.loaded_pack.reset();
        r.dumper.reset();
        if (r.texture_layout) vkDestroyDescriptorSetLayout(d, r.texture_layout, nullptr);
        if (r.uniform_layout) vkDestroyDescriptorSetLayout(d, r.uniform_layout, nullptr);
        if (r.pipeline_layout) vkDestroyPipelineLayout(d, r.pipeline_layout, nullptr);
        for (VkShaderModule m : {r.vertex_shader, r.decode_shader})
            if (m) vkDestroyShaderModule(d, m, nullptr);
        r.destroy_buffer(r.check_buffer);
        if (r.fragment_shader) vkDestroyShaderModule(d, r.fragment_shader, nullptr);
        for (auto& [address, target] : r.targets) r.destroy_target(target);
        r.targets.clear();
        r.destroy_target(r.held_frame);
        for (auto& pair : r.interpolation_targets)
            for (Impl::Target& t : pair) r.destroy_target(t);
        for (VkFence f : r.between_fences)
            if (f) vkDestroyFence(d, f, nullptr);
        if (r.between_query_pool) vkDestroyQueryPool(d, r.between_query_pool, nullptr);
        if (r.main_pass) vkDestroyRenderPass(d, r.main_pass, nullptr);
        for (VkRenderPass p : r.pass_variants)
            if (p) vkDestroyRenderPass(d, p, nullptr);
        for (VkSemaphore s : r.acquire_semaphores)
            if (s) vkDestroySemaphore(d, s, nullptr);
        for (VkSemaphore s : r.present_semaphores) vkDestroySemaphore(d, s, nullptr);
        for (Impl::FrameSlot& s : r.slots)
            if (s.fence) vkDestroyFence(d, s.fence, nullptr);
        if (r.query_pool) vkDestroyQueryPool(d, r.query_pool, nullptr);
        if (r.command_pool) vkDestroyCommandPool(d, r.command_pool, nullptr);
        if (r.swapchain) vkDestroySwapchainKHR(d, r.swapchain, nullptr);
        vkDestroyDevice(d, nullptr);
    } else {
        r.stop_prewarm();
    }
    if (r.surface) vkDestroySurfaceKHR(r.instance, r.surface, nullptr);
    if (r.instance) vkDestroyInstance(r.instance, nullptr);
    if (r.window) SDL_DestroyWindow(r.window);
    // SDL's video stays initialised for the process: quitting it and starting it again in one
    // process sometimes finds no X11 display on the second start.
    impl_ = std::make_unique<Impl>();
}

namespace {

bool initialize_impl(Impl& r, const RendererConfig& config, std::string& error) {
    settings::Settings& s = settings::current();
    r.title = config.title;
    r.internal_scale = std::clamp(s.internal_scale, 0, 8);
    r.render_extent = initial_target_extent(r.internal_scale);
    r.aspect = VulkanRenderer::usable_aspect(s.aspect);
    r.present_setting = s.present_mode;
    r.sharp_screen = s.sharp_screen;
    r.sharp_textures = s.sharp_textures;
    r.pack_wanted = s.texture_pack;
    // The opposite of wanted, so that the first texture-pack application acts.
    r.pack_applied = !s.texture_pack;

    r.trace_interpolation = env_set("TRACE_INTERPOLATION");
    r.presenting_between = [&r] { return r.interpolating; };
    r.present_poll = [&r](std::int64_t now_us, bool count_render_time, bool unbudgeted) {
        return r.poll_presents(now_us, count_render_time, unbudgeted);
    };
    pacing::set_game_frame_vblanks(int(game().vblanks_per_frame));
    r.present_clock = pacing::PresentClock();
    r.governor = pacing::RateGovernor();
    r.frame_rate = s.frame_rate;
    r.governor.set_automatic(s.frame_rate_auto);

    const int scale = std::clamp(s.window_scale == 0 ? 1 : s.window_scale, 1, 4);
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("SDL_Init failed: ") + SDL_GetError();
        return false;
    }
    r.sdl_video = true;
    // Bindings name face buttons by position; SDL would otherwise number some pads by label.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        std::cout << "[pad] no gamepad support: " << SDL_GetError() << std::endl;
    r.window_width = std::uint32_t(scale) * 480;
    r.window_height = std::uint32_t(scale) * 272;
    Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE;
    if (s.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    r.window = SDL_CreateWindow(r.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                int(r.window_width), int(r.window_height), flags);
    if (!r.window) {
        error = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
        return false;
    }
    const auto background = env("BACKGROUND_WINDOW");
    if (!(background && !background->empty() && (*background)[0] == '1')) {
        SDL_ShowWindow(r.window);
        if (SDL_GetWindowFlags(r.window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(r.window);
        SDL_RaiseWindow(r.window);
    }

    unsigned count = 0;
    SDL_Vulkan_GetInstanceExtensions(r.window, &count, nullptr);
    std::vector<const char*> extensions(count);
    SDL_Vulkan_GetInstanceExtensions(r.window, &count, extensions.data());
    std::uint32_t n = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> offered(n);
    vkEnumerateInstanceExtensionProperties(nullptr, &n, offered.data());
    auto iinfo = vk_struct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    if (has_extension(offered, "VK_KHR_portability_enumeration")) {
        extensions.push_back("VK_KHR_portability_enumeration");
        iinfo.flags |= 0x00000001;  // VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR
    }
    auto app = vk_struct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = game().program_name;
    app.apiVersion = VK_API_VERSION_1_1;
    iinfo.pApplicationInfo = &app;
    iinfo.enabledExtensionCount = std::uint32_t(extensions.size());
    iinfo.ppEnabledExtensionNames = extensions.data();
    if (!vk_check(vkCreateInstance(&iinfo, nullptr, &r.instance), "vkCreateInstance", error)) {
        r.instance = VK_NULL_HANDLE;
        return false;
    }
    if (!SDL_Vulkan_CreateSurface(r.window, r.instance, &r.surface)) {
        error = std::string("SDL_Vulkan_CreateSurface failed: ") + SDL_GetError();
        return false;
    }
    n = 0;
    vkEnumeratePhysicalDevices(r.instance, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    if (n) vkEnumeratePhysicalDevices(r.instance, &n, devices.data());
    if (devices.empty()) {
        error = "no Vulkan device found";
        return false;
    }
    r.physical = devices[0];
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
            r.physical = d;
            break;
        }
    }
    vkGetPhysicalDeviceProperties(r.physical, &r.properties);
    vkGetPhysicalDeviceMemoryProperties(r.physical, &r.memory_properties);

    n = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(r.physical, &n, nullptr);
    std::vector<VkQueueFamilyProperties> families(n);
    vkGetPhysicalDeviceQueueFamilyProperties(r.physical, &n, families.data());
    bool found = false;
    for (std::uint32_t i = 0; i < n && !found; ++i) {
        VkBool32 present = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(r.physical, i, r.surface, &present);
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && present) {
            r.queue_family = i;
            found = true;
        }
    }
    if (!found) {
        error = "no graphics queue with presentation support";
        return false;
    }

    n = 0;
    vkEnumerateDeviceExtensionProperties(r.physical, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> device_ext(n);
    vkEnumerateDeviceExtensionProperties(r.physical, nullptr, &n, device_ext.data());
    std::vector<const char*> enable{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    if (has_extension(device_ext, "VK_KHR_portability_subset"))
        enable.push_back("VK_KHR_portability_subset");
    if (env_set("GPU_BREADCRUMBS")) {
        if (has_extension(device_ext, VK_AMD_BUFFER_MARKER_EXTENSION_NAME)) {
            enable.push_back(VK_AMD_BUFFER_MARKER_EXTENSION_NAME);
            r.breadcrumbs.enabled = true;
        } else {
            std::cout << "[render] " << env_name("GPU_BREADCRUMBS")
                      << " needs VK_AMD_buffer_marker, which this device lacks" << std::endl;
        }
    }
    VkPhysicalDeviceFeatures supported{}, features{};
    vkGetPhysicalDeviceFeatures(r.physical, &supported);
    if (supported.robustBufferAccess && !env_set("NO_ROBUST_BUFFERS")) {
        features.robustBufferAccess = VK_TRUE;
        std::cout << "[render] robust buffer access on" << std::endl;
    } else {
        std::cout << "[render] robust buffer access off" << std::endl;
    }
    if (env_set("CHECK_GPU_DECODE")) {
        if (supported.vertexPipelineStoresAndAtomics) {
            features.vertexPipelineStoresAndAtomics = VK_TRUE;
            r.gpu_decode_checked = true;
        } else {
            std::cout << "[render] " << env_name("CHECK_GPU_DECODE")
                      << " needs vertexPipelineStoresAndAtomics, which this device lacks"
                      << std::endl;
        }
    }
    const float priority = 1.0f;
    auto qinfo = vk_struct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    qinfo.queueFamilyIndex = r.queue_family;
    qinfo.queueCount = 1;
    qinfo.pQueuePriorities = &priority;
    auto dinfo = vk_struct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    dinfo.queueCreateInfoCount = 1;
    dinfo.pQueueCreateInfos = &qinfo;
    dinfo.enabledExtensionCount = std::uint32_t(enable.size());
    dinfo.ppEnabledExtensionNames = enable.data();
    dinfo.pEnabledFeatures = &features;
    if (!vk_check(vkCreateDevice(r.physical, &dinfo, nullptr, &r.device), "vkCreateDevice",
                  error)) {
        r.device = VK_NULL_HANDLE;
        return false;
    }
    vkGetDeviceQueue(r.device, r.queue_family, 0, &r.queue);

    if (r.breadcrumbs.enabled) {
        StagingBuffer b;
        std::string ignored;
        const bool made = r.create_buffer(
            256, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, b, ignored);
        r.breadcrumbs.buffer = b.buffer;
        r.breadcrumbs.memory = b.memory;
        r.breadcrumbs.words = static_cast<volatile std::uint32_t*>(b.mapped);
        r.breadcrumbs.write_marker = reinterpret_cast<PFN_vkCmdWriteBufferMarkerAMD>(
            vkGetDeviceProcAddr(r.device, "vkCmdWriteBufferMarkerAMD"));
        if (made && r.breadcrumbs.write_marker) {
            r.breadcrumbs.words[0] = 0;
            r.breadcrumbs.words[1] = 0;
            std::cout << "[render] GPU breadcrumbs on" << std::endl;
        } else {
            r.breadcrumbs.write_marker = nullptr;
            std::cout << "[render] GPU breadcrumbs unavailable" << std::endl;
        }
    }

    r.load_pipeline_cache();

    n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(r.physical, r.surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    vkGetPhysicalDeviceSurfaceFormatsKHR(r.physical, r.surface, &n, formats.data());
    if (!formats.empty()) {
        VkSurfaceFormatKHR chosen = formats[0];
        for (const auto& f : formats)
            if ((f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) &&
                f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
                chosen = f;
                break;
            }
        r.surface_format = chosen.format;
        r.color_space = chosen.colorSpace;
    }
    n = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(r.physical, r.surface, &n, nullptr);
    r.present_modes.resize(n);
    vkGetPhysicalDeviceSurfacePresentModesKHR(r.physical, r.surface, &n, r.present_modes.data());

    if (!r.create_swapchain(error)) return false;
    r.update_content_rect();
    r.render_extent = r.wanted_target_extent();
    r.choose_depth_format();

    if (!vk_check(create_game_pass(r.device, r.depth_format, 0, r.main_pass), "vkCreateRenderPass",
                  error))
        return false;
    if (!env_set("NO_CLEAR_LOAD"))
        for (std::uint32_t bits = 1; bits < 4; ++bits)
            if (create_game_pass(r.device, r.depth_format, bits, r.pass_variants[bits]) !=
                VK_SUCCESS)
                r.pass_variants[bits] = VK_NULL_HANDLE;

    if (!create_shader(r.device, vertex_spirv, sizeof vertex_spirv, r.vertex_shader, error))
        return false;
    if (!(r.gpu_decode_checked
              ? create_shader(r.device, decode_check_spirv, sizeof decode_check_spirv,
                              r.decode_shader, error)
              : create_shader(r.device, decode_spirv, sizeof decode_spirv, r.decode_shader, error)))
        return false;
    if (!create_shader(r.device, fragment_spirv, sizeof fragment_spirv, r.fragment_shader, error))
        return false;

    VkDescriptorSetLayoutBinding tex{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                     VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    auto linfo = vk_struct<VkDescriptorSetLayoutCreateInfo>(
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    linfo.bindingCount = 1;
    linfo.pBindings = &tex;
    if (!vk_check(vkCreateDescriptorSetLayout(r.device, &linfo, nullptr, &r.texture_layout),
                  "vkCreateDescriptorSetLayout", error))
        return false;
    const VkShaderStageFlags both = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutBinding uni[5] = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, both, nullptr},
        {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
        {3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
        {4, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}};
    linfo.bindingCount = 5;
    linfo.pBindings = uni;
    if (!vk_check(vkCreateDescriptorSetLayout(r.device, &linfo, nullptr, &r.uniform_layout),
                  "vkCreateDescriptorSetLayout", error))
        return false;
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2113},
                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 3},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
    auto pinfo =
        vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    pinfo.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pinfo.maxSets = 2114;
    pinfo.poolSizeCount = 3;
    pinfo.pPoolSizes = sizes;
    if (!vk_check(vkCreateDescriptorPool(r.device, &pinfo, nullptr, &r.descriptor_pool),
                  "vkCreateDescriptorPool", error))
        return false;
    VkDescriptorSetLayout set_layouts[2] = {r.texture_layout, r.uniform_layout};
    VkPushConstantRange push{both, 0, 128};
    auto plinfo =
        vk_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    plinfo.setLayoutCount = 2;
    plinfo.pSetLayouts = set_layouts;
    plinfo.pushConstantRangeCount = 1;
    plinfo.pPushConstantRanges = &push;
    if (!vk_check(vkCreatePipelineLayout(r.device, &plinfo, nullptr, &r.pipeline_layout),
                  "vkCreatePipelineLayout", error))
        return false;

    // Without its pools and samplers the game runs on its own textures.
    std::string pack_error;
    if (!r.replacements.initialize(
            {r.physical, r.device, r.queue, r.queue_family, r.texture_layout}, pack_error))
        std::cout << "[texpack] unavailable: " << pack_error << std::endl;
    else
        r.replacements.set_sharp(r.sharp_textures);

    r.linear_repeat = make_sampler(r.device, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    r.nearest_repeat = make_sampler(r.device, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    r.linear_clamp =
        make_sampler(r.device, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    r.nearest_clamp =
        make_sampler(r.device, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    auto cinfo = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    cinfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    cinfo.queueFamilyIndex = r.queue_family;
    if (!vk_check(vkCreateCommandPool(r.device, &cinfo, nullptr, &r.command_pool),
                  "vkCreateCommandPool", error))
        return false;

    r.frames_in_flight = gpu::frames_in_flight(env("FRAMES_IN_FLIGHT"));
    std::cout << "[render] " << r.frames_in_flight
              << (r.frames_in_flight == 1 ? " frame in flight" : " frames in flight") << std::endl;
    auto alloc =
        vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    alloc.commandPool = r.command_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    auto finfo = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    finfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    for (Impl::FrameSlot& slot : r.slots) {
        if (!vk_check(vkAllocateCommandBuffers(r.device, &alloc, &slot.commands),
                      "vkAllocateCommandBuffers", error) ||
            !vk_check(vkAllocateCommandBuffers(r.device, &alloc, &slot.upload_commands),
                      "vkAllocateCommandBuffers", error) ||
            !vk_check(vkCreateFence(r.device, &finfo, nullptr, &slot.fence), "vkCreateFence",
                      error))
            return false;
    }
    r.commands = r.slots[0].commands;
    r.fence = r.slots[0].fence;
    for (std::size_t i = 0; i < 2; ++i) {
        vkAllocateCommandBuffers(r.device, &alloc, &r.between_commands[i]);
        vkCreateFence(r.device, &finfo, nullptr, &r.between_fences[i]);
    }
    auto sinfo = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    for (VkSemaphore& sem : r.acquire_semaphores)
        vkCreateSemaphore(r.device, &sinfo, nullptr, &sem);

    const std::uint32_t bits = families[r.queue_family].timestampValidBits;
    r.timestamp_period = r.properties.limits.timestampPeriod;
    r.timestamp_mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    const char* no_time = nullptr;
    if (env_set("NO_GPU_TIMESTAMPS"))
        no_time = "turned off (SKRQ_NO_GPU_TIMESTAMPS)";
    else if (bits == 0)
        no_time = "the graphics queue has no timestamps";
    else if (!(r.timestamp_period > 0))
        no_time = "the device reports no timestamp period";
    if (!no_time) {
        auto qpinfo = vk_struct<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
        qpinfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
        qpinfo.queryCount = 2 * queries_per_slot;
        if (vkCreateQueryPool(r.device, &qpinfo, nullptr, &r.query_pool) != VK_SUCCESS) {
            r.query_pool = VK_NULL_HANDLE;
            no_time = "vkCreateQueryPool failed";
        } else {
            std::cout << "[perf] GPU timestamps: " << bits << " bits, " << r.timestamp_period
                      << " ns per tick" << std::endl;
            qpinfo.queryCount = 4;
            if (vkCreateQueryPool(r.device, &qpinfo, nullptr, &r.between_query_pool) != VK_SUCCESS)
                r.between_query_pool = VK_NULL_HANDLE;
        }
    }
    if (no_time) {
        perf::set_gpu_time_unavailable();
        std::cout << "[perf] no GPU time: " << no_time << std::endl;
    }

    const VkMemoryPropertyFlags host =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    if (!r.create_buffer(vertex_buffer_size,
                         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                             VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                             VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                         host, r.vertex_buffer, error, &r.vertex_memory_type))
        return false;
    if (!r.create_buffer(index_buffer_size, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, host, r.index_buffer,
                         error))
        return false;

    r.uniform_alignment =
        std::max<VkDeviceSize>(16, r.properties.limits.minUniformBufferOffsetAlignment);
    auto salloc =
        vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    salloc.descriptorPool = r.descriptor_pool;
    salloc.descriptorSetCount = 1;
    salloc.pSetLayouts = &r.uniform_layout;
    if (!vk_check(vkAllocateDescriptorSets(r.device, &salloc, &r.uniform_set),
                  "vkAllocateDescriptorSets", error))
        return false;
    r.vertex_buffer_storage = r.properties.limits.maxStorageBufferRange >= vertex_buffer_size;
    if (r.gpu_decode_checked) {
        std::string ignored;
        if (!r.create_buffer(check_buffer_size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, host,
                             r.check_buffer, ignored))
            r.destroy_buffer(r.check_buffer);
    }
    VkDescriptorBufferInfo infos[5] = {
        {r.vertex_buffer.buffer, 0, 496},
        {r.vertex_buffer.buffer, 0, 144},
        {r.vertex_buffer.buffer, 0, 544},
        {r.vertex_buffer.buffer, 0,
         std::min<VkDeviceSize>(vertex_buffer_size, r.properties.limits.maxStorageBufferRange)},
        {r.check_buffer.buffer, 0, VK_WHOLE_SIZE}};
    VkWriteDescriptorSet writes[5];
    std::uint32_t write_count = r.check_buffer.buffer ? 5 : 4;
    for (std::uint32_t i = 0; i < write_count; ++i) {
        writes[i] = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        writes[i].dstSet = r.uniform_set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType =
            i < 3 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[i].pBufferInfo = &infos[i];
    }
    vkUpdateDescriptorSets(r.device, write_count, writes, 0, nullptr);

    const std::uint32_t white = 0xFFFFFFFFu;
    r.white_texture = r.create_texture(1, 1, &white);

    std::string overlay_error;
    if (r.create_overlay(overlay_error)) {
        r.overlay_available = true;
        r.overlay_shown = perf::options().overlay;
    } else {
        std::cout << "[perf] overlay unavailable: " << overlay_error << std::endl;
    }

    r.device_name = r.properties.deviceName;
    r.prewarm_pipelines();

    const std::uint32_t api = r.properties.apiVersion;
    const VkMemoryPropertyFlags vflags =
        r.memory_properties.memoryTypes[r.vertex_memory_type].propertyFlags;
    char line[256];
    std::snprintf(line, sizeof line,
                  "[render] Vulkan %u.%u.%u, driver 0x%x, vendor 0x%x, device 0x%x; vertex buffer "
                  "108 MiB in memory type %u (%s%s); depth format %d",
                  (api >> 22) & 0x7F, (api >> 12) & 0x3FF, api & 0xFFF, r.properties.driverVersion,
                  r.properties.vendorID, r.properties.deviceID, r.vertex_memory_type,
                  (vflags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) ? "device local, " : "",
                  (vflags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT) ? "cached" : "uncached",
                  int(r.depth_format));
    std::cout << line << std::endl;
    std::cout << "Renderer: Vulkan on " << r.device_name << ", target " << r.render_extent.width
              << "x" << r.render_extent.height << std::endl;
    r.available = true;
    if (const auto folder = env("TEXTURE_DUMP"); folder && !folder->empty()) {
        r.dumper = std::make_unique<TextureDumper>(std::filesystem::path(*folder));
        std::cout << "[texpack] writing new textures to " << *folder << std::endl;
    }
    // The first apply always runs: packs on open the pack, packs off set "Off". Without the
    // replacement textures packs stay off.
    if (r.replacements.available()) {
        r.pack_wanted = settings::current().texture_pack;
        r.pack_applied = !(r.pack_wanted && !r.pack_on_hold);
        r.apply_texture_pack();
    }
    r.scan_gamepads();
    return true;
}

}  // namespace
}  // namespace varnel::gpu
