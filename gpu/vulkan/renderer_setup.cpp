// Renderer set-up and shut-down: the window, instance, device, swapchain and every device-wide
// resource; the interface back end; and the set-up helpers that follow the window.
#include <SDL_vulkan.h>
#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <chrono>
#include <cstring>
#include <iostream>

#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/pipeline_states.h"
#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "settings/settings.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

// Declared ahead of its definition at the end of the file because VulkanRenderer::initialize calls
// it from above. True means the renderer is available; false means `error` may name the failing
// call and that the objects made so far wait for shutdown.
bool initialize_impl(Impl& r, const RendererConfig& config, std::string& error);

// Everything made on the device, each object once: first what running made (the interface,
// textures, captures, every render target and the pipelines), then what start-up made, in the
// reverse order of `initialize_impl`.
void destroy_device_objects(Impl& r) {
    // Runs only with a live device, but start-up may have stopped at any step after making it, so
    // handles further down can still be null.
    const VkDevice d = r.core.device();
    // Vulkan forbids destroying objects that submitted work still uses, so the whole teardown
    // below rests on this wait.
    vkDeviceWaitIdle(d);
    r.gui.destroy_image_path(r.tex_images, r.core.device());
    // The ImGui back end keeps its data in the ImGui context, so it can only be shut down while
    // that context still exists.
    if (r.gui.ready() && ImGui::GetCurrentContext()) ImGui_ImplVulkan_Shutdown();
    r.gui.destroy(d);
    r.texcache.release_textures([&](Impl::Texture& texture) { r.tex_images.destroy(texture); });
    // Retired textures and buffers were parked in their slot because a frame could still be using
    // them. After the idle wait no frame is, so they can all go at once.
    for (Impl::FrameSlot& s : r.frames_ring.slots()) {
        for (Impl::Texture& t : s.retired_textures) r.tex_images.destroy(t);
        s.retired_textures.clear();
        for (auto& [buffer, memory] : s.retired_buffers) {
            vkDestroyBuffer(d, buffer, nullptr);
            vkFreeMemory(d, memory, nullptr);
        }
        s.retired_buffers.clear();
        r.core.destroy_buffer(s.staging);
    }
    // The white texture goes through the same callback as the other textures, and that callback
    // needs the parts behind `tex_images`, so it runs before the descriptor pool, the samplers and
    // the layouts are destroyed.
    r.texcache.release_white_and_decoders(
        [&](Impl::Texture& texture) { r.tex_images.destroy(texture); });
    r.hud_image.destroy(r.core);
    r.fbs.destroy_upload(r.core, r.frames_ring);
    r.fbs.destroy_writeback(r.core, r.frames_ring);
    r.capture_state.free_read_back(r.core);
    // Sampled copies of targets hold sets of the descriptor pool, which goes later.
    for (auto& [address, target] : r.fbs.targets()) r.fbs.destroy_target(r.core, r.bufs, target);
    r.fbs.targets().clear();
    r.fbs.destroy_target(r.core, r.bufs, r.present_state.held_target());
    r.interp_part.for_each_target(
        [&](Impl::Target& t) { r.fbs.destroy_target(r.core, r.bufs, t); });
    r.pipes.destroy(d);

    r.bufs.destroy_buffers(r.core);
    // The query pool handle for the in-between presents sits in the presenter, but the frame
    // ring's timer routines handle it, here as at start-up.
    r.frames_ring.destroy_timers(d, r.present_state.between_query_pool_handle());
    r.present_state.destroy_sync(d);
    r.frames_ring.destroy(d);
    // Frees the frame slots' and the in-between presents' command buffers.
    if (r.core.command_pool()) vkDestroyCommandPool(d, r.core.command_pool(), nullptr);
    for (VkSampler s : {r.bufs.clamp_sampler(true), r.bufs.clamp_sampler(false),
                        r.bufs.repeat_sampler(true), r.bufs.repeat_sampler(false)})
        if (s) vkDestroySampler(d, s, nullptr);
    r.texcache.release_pack();
    if (r.bufs.pipeline_layout()) vkDestroyPipelineLayout(d, r.bufs.pipeline_layout(), nullptr);
    // Destroying the pool also frees every set still allocated from it, so nothing after this line
    // may touch a descriptor set.
    if (r.bufs.descriptor_pool()) vkDestroyDescriptorPool(d, r.bufs.descriptor_pool(), nullptr);
    for (VkDescriptorSetLayout l : {r.bufs.uniform_layout(), r.bufs.texture_layout()})
        if (l) vkDestroyDescriptorSetLayout(d, l, nullptr);
    for (VkShaderModule m :
         {r.bufs.fragment_shader(), r.bufs.decode_shader(), r.bufs.vertex_shader()})
        if (m) vkDestroyShaderModule(d, m, nullptr);
    for (VkRenderPass p : r.bufs.pass_variants())
        if (p) vkDestroyRenderPass(d, p, nullptr);
    if (r.bufs.main_pass()) vkDestroyRenderPass(d, r.bufs.main_pass(), nullptr);
    r.gui.destroy_framebuffers(d);
    // Image views must be gone before the images they look at, so the swapchain's views are
    // destroyed ahead of the rest of the presenter's objects.
    r.present_state.destroy_views(d);
    r.present_state.destroy(d);
    r.core.destroy_breadcrumbs();
}

}  // namespace

// A profile without a program name gives an empty title, because building a std::string from a
// null pointer is undefined.
std::string default_window_title() {
    const char* name = game().program_name;
    return name ? name : "";
}

// ---- set-up helpers ----

void Impl::follow_window() {
    // Resizing remakes every render target, and an open frame has already recorded commands that
    // refer to the present ones. The change therefore waits for a call made between frames.
    if (!available || frames_ring.in_frame()) return;
    const Extent wanted = wanted_target_extent(win, fbs);
    if (!win.should_follow(wanted, fbs.render_extent(), present_state.frame_held())) return;
    resize_targets(wanted);
}

// A rate of 0 stands for unknown. It is set first, so a missing window, a negative display index
// or a failed mode query all leave 0 instead of the previous display's rate.
void Presenter::update_display_info(SDL_Window* window) {
    set_refresh_hz(0);
    if (window) {
        SDL_DisplayMode mode;
        const int display = SDL_GetWindowDisplayIndex(window);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0)
            set_refresh_hz(float(mode.refresh_rate));
    }
    perf::set_display_info(present_mode_name(present_mode()), swapchain_extent().width,
                           swapchain_extent().height, refresh_hz());
}

// ---- the public object ----

VulkanRenderer::VulkanRenderer() : impl_(std::make_unique<Impl>()) {}

// shutdown() leaves a fresh, empty Impl behind, which the unique_ptr then destroys without any
// Vulkan object in it.
VulkanRenderer::~VulkanRenderer() { shutdown(); }

bool VulkanRenderer::initialize(const RendererConfig& config, std::string& error) {
    // A second call on a running renderer succeeds without looking at the new config; changing it
    // takes a shutdown() first.
    if (impl_->available) return true;
    return initialize_impl(*impl_, config, error);
}

bool VulkanRenderer::available() const { return impl_ && impl_->available; }
std::string VulkanRenderer::device_name() const { return impl_ ? impl_->core.device_name() : ""; }
float VulkanRenderer::display_refresh() const {
    return impl_ ? impl_->present_state.refresh_hz() : 0;
}
std::uint64_t VulkanRenderer::draws_submitted() const {
    return impl_ ? impl_->draw_rec.draws_submitted() : 0;
}
CameraReading VulkanRenderer::camera() const {
    return impl_ ? impl_->cams.camera() : CameraReading{};
}
bool VulkanRenderer::check_gpu_decode() const {
    return impl_ && impl_->draw_rec.gpu_decode_checked();
}
SDL_Window* VulkanRenderer::window() const { return impl_ ? impl_->win.window() : nullptr; }
void VulkanRenderer::request_quit() { impl_->win.request_quit(); }
bool VulkanRenderer::quit_requested() const { return impl_->win.quit_requested(); }

// The observer is kept in the outer object and not in Impl, so it survives shutdown() and a later
// initialize().
void VulkanRenderer::set_draw_observer(DrawObserver observer, bool needs_decoded_vertices) {
    observer_ = std::move(observer);
    observer_needs_vertices_ = needs_decoded_vertices;
}

void VulkanRenderer::set_perf_overlay(bool shown) { impl_->hud_image.show(shown); }

// Needs a successful initialize() and an existing ImGui context. The interface counts as ready
// only after the last step, so a failure on the way returns false with ready() still unset.
bool VulkanRenderer::initialize_ui(std::string& error) {
    Impl& r = *impl_;
    if (!r.available) {
        error = "no renderer";
        return false;
    }
    if (r.gui.ready()) return true;
    if (!ImGui::GetCurrentContext()) {
        error = "no interface context";
        return false;
    }
    // The order matters: framebuffers are made against the render pass, which in turn needs the
    // swapchain's surface format. The chain stops at the first failure, so `error` keeps that
    // step's message.
    if (!r.gui.create_pass(r.core.device(), r.present_state.surface_format(), error) ||
        !r.gui.create_framebuffers(r.core.device(), r.present_state.swapchain_views(),
                                   r.present_state.swapchain_extent(), error) ||
        !r.gui.create_descriptor_pool(r.core.device(), error))
        return false;
    ImGui_ImplVulkan_InitInfo init{};
    init.Instance = r.core.instance();
    init.PhysicalDevice = r.core.physical();
    init.Device = r.core.device();
    init.QueueFamily = r.core.queue_family();
    init.Queue = r.core.queue();
    init.DescriptorPool = r.gui.descriptor_pool();
    init.Subpass = 0;
    // The ImGui back end asserts at least two images and an ImageCount no smaller than
    // MinImageCount; the two maxima keep both conditions.
    init.MinImageCount = std::max<std::uint32_t>(2, r.present_state.image_count());
    // The back end cycles through this many sets of vertex and index buffers, so the number must
    // cover every frame that can be in flight. With 3 swapchain images and an image count of 3,
    // MinImageCount is 3 and ImageCount is 8.
    init.ImageCount =
        std::max<std::uint32_t>({std::uint32_t(r.present_state.swapchain_image_total()),
                                 r.present_state.image_count(), 8u});
    init.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    init.CheckVkResultFn = report_ui_vulkan_result;
    if (!ImGui_ImplVulkan_Init(&init, r.gui.pass())) {
        error = "ImGui_ImplVulkan_Init failed";
        return false;
    }
    r.core.run_commands([](VkCommandBuffer cmd) { ImGui_ImplVulkan_CreateFontsTexture(cmd); });
    // This frees the staging buffer the font copy reads from, so the commands recorded above must
    // have finished by now.
    ImGui_ImplVulkan_DestroyFontUploadObjects();
    // Uses the same texture set layout as the game's textures, so a descriptor set made for a
    // GpuTexture can be bound in the interface as well.
    if (!r.gui.create_image_pipeline(r.core.device(), r.bufs.texture_layout(), r.pipes.vk_cache(),
                                     error))
        return false;
    // Set last, because begin_ui_frame and shutdown_ui act on this flag alone.
    r.gui.mark_ready();
    return true;
}

// Takes down only the interface and leaves the game renderer running. The steps keep the order
// used in destroy_device_objects, and the idle wait is needed because recent frames may still draw
// the interface.
void VulkanRenderer::shutdown_ui() {
    Impl& r = *impl_;
    if (!r.gui.ready()) return;
    vkDeviceWaitIdle(r.core.device());
    r.gui.destroy_image_path(r.tex_images, r.core.device());
    ImGui_ImplVulkan_Shutdown();
    r.gui.destroy(r.core.device());
}

void VulkanRenderer::begin_ui_frame() {
    if (impl_->gui.ready()) ImGui_ImplVulkan_NewFrame();
}

// ImGui multiplies DisplaySize by the framebuffer scale to get pixels, so the swapchain size is
// divided by it: 2560x1440 at scale 2 gives 1280x720. It has to run before ImGui::NewFrame, which
// reads the size. A zero extent or scale leaves the old size in place and avoids dividing by zero.
void VulkanRenderer::fit_ui_display() const {
    if (!impl_ || !impl_->available) return;
    const Extent e = impl_->present_state.swapchain_extent();
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 scale = io.DisplayFramebufferScale;
    if (e.width == 0 || e.height == 0 || scale.x <= 0 || scale.y <= 0) return;
    io.DisplaySize = {float(e.width) / scale.x, float(e.height) / scale.y};
}

// Tears down from the inside out: device objects, device, surface, instance, window. Each handle
// is tested, so it also works after a failed start-up, and a repeated call finds an Impl with
// nothing to destroy.
void VulkanRenderer::shutdown() {
    if (!impl_) return;
    Impl& r = *impl_;
    r.input_part.release_gamepad();
    if (r.core.device()) {
        destroy_device_objects(r);
        vkDestroyDevice(r.core.device(), nullptr);
    } else {
        r.pipes.stop_prewarm();
    }
    // The surface belongs to the instance and refers to the window, so it goes before both, and
    // after the device whose swapchain used it.
    if (r.core.surface()) vkDestroySurfaceKHR(r.core.instance(), r.core.surface(), nullptr);
    if (r.core.instance()) vkDestroyInstance(r.core.instance(), nullptr);
    r.win.destroy();
    // SDL's video stays initialised for the process: quitting it and starting it again in one
    // process sometimes finds no X11 display on the second start.
    impl_ = std::make_unique<Impl>();
}

// ---- start-up ----

namespace {

// The renderer's options from the settings and the pacing reset; nothing is made yet.
void take_settings(Impl& r, const RendererConfig& config) {
    settings::Settings& s = settings::current();
    r.win.set_title(config.title);
    // Values outside the range are pulled in, so a stored 12 becomes 8 and a negative one becomes
    // 0.
    r.fbs.set_internal_scale(std::clamp(s.internal_scale, 0, 8));
    // Only a first size, used to make the swapchain; size_targets replaces it once the window's
    // real extent is known.
    r.fbs.set_render_extent(initial_target_extent(r.fbs.internal_scale()));
    r.win.set_aspect(VulkanRenderer::usable_aspect(s.aspect));
    r.present_state.set_present_setting(s.present_mode);
    r.present_state.set_sharp_screen(s.sharp_screen);
    // Packs applied as the opposite of wanted, so that the first texture-pack application acts.
    r.texcache.start_with(s.sharp_textures, s.texture_pack);

    r.interp_part.set_trace(env_set("TRACE_INTERPOLATION"));
    // The hooks hold a reference to this Impl. shutdown() replaces the Impl, and the next start-up
    // comes through here again and installs hooks for the new one.
    r.present_state.set_pacing_hooks(
        [&r] { return r.present_state.interpolating(); },
        [&r](std::int64_t now_us, bool count_render_time, bool unbudgeted) {
            return r.poll_presents(now_us, count_render_time, unbudgeted);
        });
    pacing::set_game_frame_vblanks(int(game().vblanks_per_frame));
    r.present_state.reset_pacing(s.frame_rate, s.frame_rate_auto);
}

// The render targets' size from the window, and the depth format they use.
void size_targets(WindowPart& win, FramebufferTargets& fbs, const Presenter& present_state,
                  DeviceContext& core) {
    // The window part must know the swapchain's extent before wanted_target_extent asks it for a
    // size, so these two lines cannot be swapped.
    win.set_content({}, present_state.swapchain_extent());
    fbs.set_render_extent(wanted_target_extent(win, fbs));
    core.choose_depth_format();
}

// The overlay is optional: its error goes to a local string and the log, and start-up carries on.
void start_overlay(OverlayImage& hud_image, DeviceContext& core) {
    std::string overlay_error;
    if (hud_image.create(core, overlay_error)) {
        hud_image.make_available(perf::options().overlay);
    } else {
        std::cout << "[perf] overlay unavailable: " << overlay_error << std::endl;
    }
}

// Call it after the buffers are made and the depth format is chosen, since it prints both. The API
// version packs major, minor and patch into bits 22-28, 12-21 and 0-11, so 0x403000 prints as
// 1.3.0.
void report_device(const DeviceContext& core, const GpuResources& bufs,
                   const FramebufferTargets& fbs) {
    const VkPhysicalDeviceProperties& p = core.properties();
    const std::uint32_t api = p.apiVersion;
    const VkMemoryPropertyFlags vflags =
        core.memory_properties().memoryTypes[bufs.vertex_memory_type()].propertyFlags;
    char line[256];
    std::snprintf(line, sizeof line,
                  "[render] Vulkan %u.%u.%u, driver 0x%x, vendor 0x%x, device 0x%x; vertex buffer "
                  "108 MiB in memory type %u (%s%s); depth format %d",
                  (api >> 22) & 0x7F, (api >> 12) & 0x3FF, api & 0xFFF, p.driverVersion, p.vendorID,
                  p.deviceID, bufs.vertex_memory_type(),
                  (vflags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) ? "device local, " : "",
                  (vflags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT) ? "cached" : "uncached",
                  int(core.depth_format()));
    std::cout << line << std::endl;
    std::cout << "Renderer: Vulkan on " << core.device_name() << ", target "
              << fbs.render_extent().width << "x" << fbs.render_extent().height << std::endl;
}

void start_texture_pack(TextureCache& texcache, TextureParts parts) {
    if (const auto folder = env("TEXTURE_DUMP"); folder && !folder->empty()) {
        texcache.dump_into(std::filesystem::path(*folder));
        std::cout << "[texpack] writing new textures to " << *folder << std::endl;
    }
    // The first apply always runs: packs on open the pack, packs off set "Off". Without the
    // replacement textures packs stay off.
    if (texcache.replacements().available()) {
        texcache.want_pack_at_start(settings::current().texture_pack);
        texcache.apply_pack(parts);
    }
}

// Start-up, step by step; a failing step names its failing call in `error` and leaves what was
// made for shutdown.
bool initialize_impl(Impl& r, const RendererConfig& config, std::string& error) {
    take_settings(r, config);
    bool checked = false;
    // Each step uses what the one before it made, and && stops at the first failure so that
    // `error` still describes it.
    const bool device_made = r.win.open(settings::current(), error) &&
                             r.core.create_instance(r.win.window(), error) &&
                             r.core.pick_device(error) && r.core.create_device(checked, error);
    // Recorded before the failure test. The same `checked` value later decides how the shaders and
    // buffers are made, so all of them agree.
    r.draw_rec.set_decode_checked(checked);
    if (!device_made) return false;
    r.core.create_breadcrumbs();
    r.pipes.load(r.core);
    r.present_state.read_surface(r.core);
    if (!create_swapchain(r.present_state, r.gui, r.core, r.win.window(), r.fbs.render_extent(),
                          error))
        return false;
    // Comes before create_passes, because the render passes need the depth format chosen here.
    size_targets(r.win, r.fbs, r.present_state, r.core);
    if (!r.bufs.create_passes(r.core, error) || !r.bufs.create_shaders(r.core, checked, error) ||
        !r.bufs.create_layouts(r.core, error))
        return false;
    // Needs the texture layout made just above. There is no failure path: without replacement
    // textures the renderer still starts, and start_texture_pack checks for them.
    r.texcache.start_replacements(r.core, r.bufs.texture_layout());
    r.bufs.create_samplers(r.core);
    if (!r.core.create_command_pool(error) || !r.frames_ring.create(r.core, error)) return false;
    r.present_state.create_sync(r.core);
    r.frames_ring.create_timers(r.core, r.present_state.between_query_pool_handle());
    if (!r.bufs.create_buffers(r.core, checked, error)) return false;
    const std::uint32_t white = 0xFFFFFFFFu;
    // No frame is open yet, so this upload is carried out at once; it needs the command pool, the
    // samplers and the layouts from the steps above.
    r.texcache.keep_white_texture(r.tex_images.create(1, 1, &white));
    start_overlay(r.hud_image, r.core);
    r.core.take_device_name();
    // Pipelines are built from the passes, shaders and layouts, so prewarming starts only after
    // those exist. The callback refers to this Impl, so prewarming has to end before the Impl is
    // replaced.
    r.pipes.start_prewarm(r.core.device(), [&r](const PipelineKey& key) {
        return r.pipes.create_pipeline(r.core, r.bufs, key);
    });
    report_device(r.core, r.bufs, r.fbs);
    // From here on nothing can fail start-up; the texture pack and the gamepads are extras.
    r.available = true;
    start_texture_pack(r.texcache, r.tex_images.parts());
    r.input_part.scan_gamepads();
    return true;
}

}  // namespace
}  // namespace varnel::gpu
