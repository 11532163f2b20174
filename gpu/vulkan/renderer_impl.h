#pragma once
// The renderer's private state with its constructed defaults, and the routines that work on it.
// The routines live in focused files: renderer_setup.cpp (initialize, shutdown, the interface back
// end), resources.cpp (images, targets, buffers, swapchain), frame.cpp (frame begin, passes,
// regions, timestamps, framebuffer textures), pipelines.cpp (pipelines, cache, keys, prewarm),
// pipeline_states.cpp (what they share with the interface image pipeline),
// diagnostics.cpp (breadcrumbs, lost device, decode check), captures.cpp, texture_cache.cpp and
// texture_uploads.cpp (texture lookup, decoding, uploads), framebuffers.cpp (write-back, CPU
// frames, sampled targets, resizes), present.cpp and present_diagnostics.cpp (frame end and
// presentation), window_capture.cpp (the window capture's file).

#include <SDL.h>
#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gpu/ge/draw_call.h"
#include "gpu/texpack/texture_dumper.h"
#include "gpu/texpack/texture_pack.h"
#include "gpu/vulkan/pipeline_key.h"
#include "gpu/vulkan/present_pacing.h"
#include "gpu/vulkan/renderer.h"
#include "gpu/vulkan/replacement_textures.h"
#include "gpu/vulkan/surface_rules.h"
#include "input/touch_controls.h"

struct ImDrawData;

namespace varnel::gpu {

// A Vulkan create-info record with its type set and every other field zero.
template <typename T>
T vk_struct(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

// A Vulkan result as the renderer reports it: "<call> failed with VkResult <n>".
bool vk_check(VkResult result, const char* call, std::string& error);

inline constexpr VkDeviceSize vertex_buffer_size = 0x6C00000;  // 108 MiB
inline constexpr VkDeviceSize index_buffer_size = 0xC00000;    // 12 MiB
inline constexpr VkDeviceSize vertex_region_size = 0x2000000;  // 32 MiB
inline constexpr VkDeviceSize index_region_size = 0x400000;    // 4 MiB
inline constexpr VkDeviceSize check_buffer_size = 12u << 20;
inline constexpr std::uint32_t queries_per_slot = 32;
inline constexpr std::uint32_t overlay_staging_count = 4;
inline constexpr std::uint32_t writeback_width = 480, writeback_height = 272;
inline constexpr std::uint32_t breadcrumb_labels = 1024;
inline constexpr std::uint32_t check_vectors_per_slot = 393216;
inline constexpr std::uint32_t check_vertices_per_slot = 65536;

// The 40-byte vertex record of the normal vertex shader.
struct GpuVertex {
    float x = 0, y = 0, z = 0, w = 1;
    float u = 0, v = 0;
    std::uint8_t color[4] = {255, 255, 255, 255};
    float nx = 0, ny = 0, nz = 0;
};
static_assert(sizeof(GpuVertex) == 40);

struct DecodeJob;
struct DrawStateA;
struct Interpolation;
struct DecodePool;
struct DrawSubmission;

struct StagingBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
};

struct VulkanRenderer::Impl {
    struct Target {
        VkImage color = VK_NULL_HANDLE;
        VkDeviceMemory color_memory = VK_NULL_HANDLE;
        VkImageView color_view = VK_NULL_HANDLE;
        VkImage depth = VK_NULL_HANDLE;
        VkDeviceMemory depth_memory = VK_NULL_HANDLE;
        VkImageView depth_view = VK_NULL_HANDLE;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        bool layouts_initialized = false;
        std::uint32_t stride = 512;
        std::uint32_t format = 3;
        std::uint64_t snapshot_frame = 0;
        std::uint64_t content_version = 0;
        std::vector<std::uint32_t> snapshot;
        VkImage sampled = VK_NULL_HANDLE;
        VkDeviceMemory sampled_memory = VK_NULL_HANDLE;
        VkImageView sampled_view = VK_NULL_HANDLE;
        VkImageView sampled_opaque_view = VK_NULL_HANDLE;
        VkDescriptorSet sampled_sets[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
        std::uint64_t sampled_version = 0;
        bool sampled_valid = false;
    };

    struct Texture {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkDescriptorSet set = VK_NULL_HANDLE;
        std::uint64_t id = 0;
        std::uint64_t scene_key = 0;
        std::uint16_t hashed_height = 0;
        std::shared_ptr<Replacement> replacement;
        TexturePack* pack = nullptr;
    };

    struct WritebackFrame {
        std::uint32_t address = 0;
        std::uint32_t stride = 0;
        std::uint32_t format = 0;
    };

    struct CheckedDraw {
        std::uint32_t first_output = 0;
        std::uint32_t first_reference = 0;
        std::uint32_t count = 0;
        std::uint32_t vertex_type = 0;
    };

    struct FrameSlot {
        VkCommandBuffer commands = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        VkCommandBuffer upload_commands = VK_NULL_HANDLE;
        StagingBuffer staging;
        VkDeviceSize staging_size = 0;
        VkDeviceSize staging_used = 0;
        std::vector<std::pair<VkBuffer, VkDeviceMemory>> retired_buffers;
        std::vector<Texture> retired_textures;
        StagingBuffer writeback;
        bool writeback_pending = false;
        WritebackFrame writeback_frame;
        StagingBuffer upload;
        std::uint32_t queries_written = 0;
        std::uint32_t region = 0;
        std::vector<CheckedDraw> checked_draws;
        std::vector<GpuVertex> reference_vertices;
        std::vector<std::uint8_t> vertex_checked;
        std::uint32_t check_position = 0;
    };

    struct Breadcrumbs {
        bool enabled = false;
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        volatile std::uint32_t* words = nullptr;
        PFN_vkCmdWriteBufferMarkerAMD write_marker = nullptr;
        std::uint32_t count = 0;
        std::vector<std::string> labels = std::vector<std::string>(breadcrumb_labels);
    };

    struct CheckTally {
        std::uint64_t draws = 0;
        std::uint64_t vertices = 0;
        std::uint64_t exact = 0;
        std::uint64_t within_rounding = 0;
        std::uint64_t differed = 0;
        double largest = 0;
        std::array<std::array<std::uint64_t, 12>, 2> mismatches{};
    };

    struct Prewarm {
        std::thread thread;
        std::mutex mutex;
        std::map<PipelineKey, VkPipeline> pipelines;
        std::atomic<bool> stop{false};
        bool started = false;
        Prewarm() = default;
        Prewarm(Prewarm&&) = delete;
    };

    // The texture-state fields that identify a texture within one display list; ordered field
    // by field, the swizzle flag last.
    struct TextureKeyInput {
        std::uint32_t address = 0;
        std::uint32_t buffer_width = 0;
        std::uint32_t size = 0;  // width << 16 | height
        std::uint32_t format = 0;
        std::uint32_t clut_address = 0;
        std::uint32_t clut_format = 0;
        std::uint8_t swizzled = 0;
        auto operator<=>(const TextureKeyInput&) const = default;
    };

    struct ListTexture {
        std::uint64_t key = 0;
        Texture* texture = nullptr;
        std::uint64_t generation = 0;
    };

    // A camera of the frame's perspective draws, weighted by the vertices drawn with it.
    struct OverlayCamera {
        std::uint32_t framebuffer = 0;
        float view[16] = {};
        float projection[16] = {};
        ViewportState viewport;
        std::uint64_t weight = 0;
    };

    // A texture whose texels a decode worker is making; uploaded before the frame is submitted.
    struct PendingTexture {
        std::shared_ptr<DecodeJob> job;
        VkImage image = VK_NULL_HANDLE;
        std::uint32_t width = 0, height = 0;
    };

    struct FramebufferTexture {
        Target* target = nullptr;
        std::uint32_t x = 0;
        std::uint32_t y = 0;
    };

    // Configuration and window.
    std::string title = default_window_title();
    SDL_Window* window = nullptr;
    std::uint32_t window_width = 960, window_height = 544;
    bool sdl_video = false;
    // Fullscreen switching: the windowed size and position, and whether it was maximised.
    std::uint32_t windowed_width = 0, windowed_height = 0;
    int windowed_x = 0, windowed_y = 0;
    bool windowed_position_valid = false;
    bool was_maximized = false;
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory_properties{};

    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat surface_format = VK_FORMAT_B8G8R8A8_UNORM;
    VkColorSpaceKHR color_space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    Extent swapchain_extent;
    Extent presented_extent;
    VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
    std::vector<VkImage> swapchain_images;
    std::vector<VkSemaphore> present_semaphores;
    std::vector<VkImageView> swapchain_views;

    VkCommandPool command_pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkQueryPool query_pool = VK_NULL_HANDLE;
    double timestamp_period = 0;
    std::uint64_t timestamp_mask = ~0ull;
    std::uint32_t next_query = 0;
    bool segment_open = false;
    std::array<VkSemaphore, 4> acquire_semaphores{};
    Breadcrumbs breadcrumbs;

    // Presentation.
    VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
    VkImageUsageFlags swapchain_usage = 0;
    std::vector<VkPresentModeKHR> present_modes;
    std::uint32_t image_count = 2;
    bool recreate_swapchain_flag = false;
    bool swapchain_out_of_date = false;

    // Options mirrored from the settings.
    settings::PresentMode present_setting = settings::PresentMode::vsync;
    settings::Aspect aspect = settings::Aspect::original;
    int internal_scale = 2;
    bool sharp_screen = false;
    bool sharp_textures = false;

    // Window following.
    WindowFollow follow;
    Extent content_offset;
    Extent content_extent;
    std::uint32_t shown_addresses[2] = {0, 0};

    std::string device_name;
    VkRenderPass ui_pass = VK_NULL_HANDLE;
    std::vector<VkFramebuffer> ui_framebuffers;
    VkDescriptorPool ui_descriptor_pool = VK_NULL_HANDLE;
    bool ui_ready = false;
    ImDrawData* ui_draw_data = nullptr;
    // Interface images: drawn by a pipeline of ours, bound per draw command (ui_images.cpp).
    struct UiImage {
        Texture texture;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    std::vector<std::unique_ptr<UiImage>> ui_images;
    VkPipelineLayout ui_image_layout = VK_NULL_HANDLE;
    VkPipeline ui_image_pipeline = VK_NULL_HANDLE;
    VkCommandBuffer ui_image_commands = VK_NULL_HANDLE;
    ImDrawData* ui_image_draw = nullptr;
    // Vulkan objects held for registered interface textures (images with their memory, view and
    // set, and the fences retired ones wait on), for the tests' leak checks.
    std::int64_t ui_texture_objects = 0;
    bool create_ui_image_path(std::string& error);
    void destroy_ui_image_path();
    // Puts a bind of its image before every draw command that names one, and the back end's
    // own state after it.
    void prepare_ui_images(ImDrawData* data, VkCommandBuffer cmd);

    // Input.
    std::function<bool(const SDL_Event&)> event_hook;
    bool game_input = true;
    bool hide_buttons_pending = false;
    std::uint32_t hidden_buttons = 0;
    bool pointer_free = false;
    bool scripted_input = false;
    bool mouse_captured = false;
    std::uint32_t mouse_buttons = 0;
    float mouse_motion[2] = {0, 0};
    input::touch::Controls touch;
    float touch_motion[2] = {0, 0};
    bool touch_menu = false;
    std::array<std::uint8_t, 512> scripted_keys{};
    PadState pad;
    SDL_GameController* gamepad = nullptr;
    std::uint32_t gamepad_id = 0;
    bool touch_active = false;
    // The inputs of the last touch layout: window size, touch size, d-pad flag, content.
    float touch_layout_inputs[4] = {0, 0, 0, 0};
    Extent touch_layout_offset, touch_layout_extent;
    bool touch_layout_made = false;
    std::uint64_t frames_presented = 0;

    // Capture and overlay.
    std::string window_capture_path;
    StagingBuffer window_capture;
    Extent window_capture_extent;
    bool overlay_shown = false;
    bool overlay_available = false;
    VkImage overlay_image = VK_NULL_HANDLE;
    VkDeviceMemory overlay_memory = VK_NULL_HANDLE;
    VkImageView overlay_view = VK_NULL_HANDLE;
    std::array<StagingBuffer, overlay_staging_count> overlay_staging{};
    std::vector<std::uint32_t> overlay_pixels;

    // Frame upload and write-back.
    VkImage upload_image = VK_NULL_HANDLE;
    VkDeviceMemory upload_memory = VK_NULL_HANDLE;
    VkImageView upload_view = VK_NULL_HANDLE;
    Extent upload_extent;
    VkImage writeback_image = VK_NULL_HANDLE;
    VkDeviceMemory writeback_memory = VK_NULL_HANDLE;
    VkImageView writeback_view = VK_NULL_HANDLE;
    bool writeback_cached = false;
    bool writeback_coherent = true;
    WritebackFrame collected_frame;
    bool collected_waiting = false;
    std::vector<std::uint32_t> collected_pixels;

    // Frames in flight.
    std::array<FrameSlot, 2> slots;
    std::uint32_t frames_in_flight = 2;
    std::uint32_t slot = 0;
    std::uint32_t between_regions[2] = {0, 0};
    std::uint64_t draw_version = 0;
    std::uint32_t pass_address = 0;
    std::uint32_t last_target_address = 0;
    std::uint32_t presented_address = 0;
    bool frame_presented = false;

    // Render targets.
    std::map<std::uint32_t, Target> targets;
    Target held_frame;
    bool frame_held = false;
    bool fast_forward = false;
    std::uint64_t last_fast_forward = 0;

    // Vertex statistics of the current frame's transform draws, for tracing: every vertex, those
    // behind the eye (clip w <= 0; the others are in front) and those inside the unit cube.
    std::uint64_t traced_vertices = 0;
    std::uint64_t traced_behind = 0;
    std::uint64_t traced_onscreen = 0;
    std::uint64_t traced_draws = 0;
    float bounds_min[3] = {1e30f, 1e30f, 1e30f};
    float bounds_max[3] = {-1e30f, -1e30f, -1e30f};
    std::map<std::uint32_t, std::uint32_t> transformed_draws;

    // Game camera.
    std::vector<std::pair<std::array<float, 16>, std::uint32_t>> camera_candidates;
    float previous_yaw = 0;
    CameraReading camera;
    std::uint32_t overlay_framebuffer = 0;
    bool overlay_projection = false;
    std::vector<OverlayCamera> overlay_cameras;

    // Render passes, shaders and layouts.
    VkRenderPass main_pass = VK_NULL_HANDLE;
    std::array<VkRenderPass, 4> pass_variants{};
    Extent render_extent;
    VkShaderModule vertex_shader = VK_NULL_HANDLE;
    VkShaderModule decode_shader = VK_NULL_HANDLE;
    VkShaderModule fragment_shader = VK_NULL_HANDLE;
    bool vertex_buffer_storage = false;
    bool gpu_decode_checked = false;
    // Uniform blocks last written by draw submission; frame begin forgets them.
    std::array<std::uint8_t, 544> raw_block{};
    std::uint32_t raw_offset = 0;
    std::uint32_t raw_size = 0;
    bool raw_written = false;
    std::uint32_t environment_generation = 0;
    std::uint32_t environment_offset = 0;
    std::array<std::uint8_t, 144> object_block{};
    std::uint32_t object_offset = 0;
    bool object_written = false;
    std::uint32_t material_generation = 0;
    std::array<std::array<float, 4>, 4> material{};
    StagingBuffer check_buffer;
    CheckTally check_tally;
    VkDescriptorSetLayout texture_layout = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    VkDescriptorSetLayout uniform_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkDescriptorSet uniform_set = VK_NULL_HANDLE;
    VkDeviceSize uniform_alignment = 256;
    VkSampler linear_repeat = VK_NULL_HANDLE;
    VkSampler nearest_repeat = VK_NULL_HANDLE;
    VkSampler linear_clamp = VK_NULL_HANDLE;
    VkSampler nearest_clamp = VK_NULL_HANDLE;

    // Pipelines.
    std::map<PipelineKey, VkPipeline> pipelines;
    VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
    std::filesystem::path cache_path;
    std::filesystem::path keys_path;
    bool cache_dirty = false;
    bool keys_dirty = false;
    std::int64_t last_new_pipeline_ns = 0;
    std::uint32_t new_pipelines = 0;
    double new_pipeline_ms = 0;
    std::uint64_t pipelines_total = 0;
    std::uint64_t prewarm_taken = 0;
    bool last_key_valid = false;
    PipelineKey last_key;
    VkPipeline last_pipeline = VK_NULL_HANDLE;
    std::unique_ptr<Prewarm> prewarm = std::make_unique<Prewarm>();

    // Vertex and index buffers.
    StagingBuffer vertex_buffer;
    std::uint32_t vertex_memory_type = 0;
    StagingBuffer index_buffer;
    std::uint32_t region = 0;
    std::uint32_t next_region = 0;
    VkDeviceSize vertex_offset = 0;
    VkDeviceSize index_offset = 0;
    VkDeviceSize vertex_limit = vertex_region_size;
    VkDeviceSize index_limit = index_region_size;

    // Per-frame recording state.
    VkPipeline bound_pipeline = VK_NULL_HANDLE;
    VkDescriptorSet bound_texture_set = VK_NULL_HANDLE;
    std::array<std::uint32_t, 3> bound_offsets{};
    bool state_bound = false;

    // Interpolation.
    settings::FrameRate frame_rate = settings::FrameRate::fps30;
    // Presentation's pacing, polled by draw submission every 16th draw while in-between frames
    // are presented (now in steady-clock microseconds, count render time, unbudgeted). Empty
    // until presentation fills them in.
    std::function<bool()> presenting_between;
    std::function<bool(std::int64_t, bool, bool)> present_poll;
    bool trace_interpolation = false;
    // The open frame is recorded for the in-between frames (decided when it begins).
    bool record_this_frame = false;
    bool between_paused = false;
    pacing::PresentClock present_clock;
    pacing::RateGovernor governor;
    std::array<VkCommandBuffer, 2> between_commands{};
    std::array<VkFence, 2> between_fences{};
    VkQueryPool between_query_pool = VK_NULL_HANDLE;
    // [0]: the pictures of the last two game frames; [1]: one blend target per in-between slot.
    std::array<std::array<Target, 2>, 2> interpolation_targets;
    std::uint32_t newest_interpolation = 0;
    bool picture_taken = false;   // the newer picture holds a frame
    bool pictures_ready = false;  // so does the older one
    std::uint32_t replay_regions = 0;
    std::array<bool, 2> between_timestamps{};
    std::uint32_t between_slot = 0;
    std::int64_t between_spent = 0;  // ns of budgeted in-between presents since the game frame
    ImDrawData* between_ui = nullptr;
    // Bytes of a replay's scratch area that may be used; 0 the whole area. Tests shrink it.
    VkDeviceSize replay_scratch_limit = 0;
    // Stands in for the swapchain acquire of in-between presents when set (tests).
    std::function<VkResult(VkSemaphore, std::uint32_t&)> acquire_image;
    std::shared_ptr<Interpolation> interpolation_data;
    Interpolation& interpolation();
    bool interpolation_wanted() const;
    void start_frame_record();
    void finish_interpolated_frame(VkImage image, std::uint32_t address, std::int64_t moment_us);
    void reset_interpolation();
    void check_replay();
    void record_draw_for_replay(const DrawCall& draw, bool lighting, std::uint32_t first_vertex,
                                const DrawStateA& state, VkDeviceSize at, VkBuffer indices,
                                VkDeviceSize index_at, std::uint32_t count,
                                std::uint32_t vertex_count, bool merge, bool direct);
    void replay(VkCommandBuffer cmd, std::uint32_t slot_index, float t);
    bool present_between(const pacing::PresentClock::Present& present, bool count_render_time);
    bool poll_presents(std::int64_t now_us, bool count_render_time, bool unbudgeted);
    void present_until(std::int64_t deadline_us);
    void report_interpolation();
    float refresh_hz = 0;

    // Textures.
    std::uint64_t texture_watermark = 0;
    Texture white_texture;
    std::map<std::uint64_t, Texture> textures;
    std::uint64_t next_texture_id = 0;
    std::uint64_t texture_generation = 0;
    std::vector<std::uint32_t> font_image;
    std::bitset<132> font_cells;
    std::uint64_t scene_key = 0;
    std::uint64_t last_scene_frame = ~0ull;
    bool pack_wanted = false;
    bool pack_applied = false;
    bool pack_on_hold = false;
    bool pack_reload = false;
    std::filesystem::path pack_folder;
    std::uint8_t pack_source = 0;  // 0 default folder, 1 setting, 2 environment
    std::string pack_label;
    std::unique_ptr<TexturePack> loaded_pack;
    std::vector<std::shared_ptr<Replacement>> waiting_replacements;
    std::unique_ptr<TextureDumper> dumper;  // SKRQ_TEXTURE_DUMP
    ReplacementTextures replacements;
    std::uint64_t replaced_draws = 0;
    std::map<TextureKeyInput, ListTexture> list_textures;
    TextureKeyInput last_list_key;
    ListTexture* last_list_entry = nullptr;
    // Texture cache size (0: SKRQ_TEXTURE_CACHE_LIMIT), decode workers (0: from the hardware
    // threads) and the content hash; tests set them.
    std::uint32_t cache_limit = 0;
    std::uint32_t decode_workers = 0;
    std::function<std::uint64_t(const quorvex::GuestMemory&, const TextureState&)> key_of;
    std::vector<PendingTexture> pending_textures;
    std::shared_ptr<DecodePool> decode_pool;
    std::set<std::uint64_t> white_keys;
    VkCommandBuffer sync_upload_cmd = VK_NULL_HANDLE;
    bool upload_open = false;
    std::uint32_t upload_count = 0;
    // The slot's CPU-frame staging buffer holds a frame this frame's commands still copy.
    bool cpu_frame_staged = false;
    // Frame store without the eight-pixel row buffer, new textures decoded at once: also set by
    // SKRQ_NO_FAST_STORE and SKRQ_SYNC_TEXTURE_DECODE.
    bool slow_store = false;
    bool sync_decode = false;

    // Scratch of draw submission, texture lookup and framebuffer read-back.
    std::vector<GpuVertex> cpu_vertices;
    std::vector<std::uint16_t> scratch_indices;
    std::vector<Vertex> scratch_vertices;
    std::vector<std::uint16_t> converted_indices;
    std::vector<std::uint32_t> scratch_texels;
    std::vector<std::uint32_t> readback_scratch;
    StagingBuffer texture_upload;
    VkDeviceSize texture_upload_size = 0;
    VkDeviceSize texture_upload_offset = 0;
    std::uint64_t direct_compared = 0;
    std::uint64_t direct_differed = 0;

    // State and counters.
    bool in_frame = false;
    bool in_pass = false;
    bool quit = false;
    bool available = false;
    std::uint64_t frame_number = 0;
    std::uint64_t draws_submitted = 0;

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
    bool create_target(Target& target, std::string& error);
    void destroy_target(Target& target);
    Texture create_texture_image(std::uint32_t width, std::uint32_t height);
    Texture create_texture(std::uint32_t width, std::uint32_t height, const std::uint32_t* texels);
    void destroy_texture(Texture& texture);
    void upload_texture(VkImage image, std::uint32_t width, std::uint32_t height,
                        const std::uint32_t* texels);
    bool create_upload(std::uint32_t width, std::uint32_t height, std::string& error);
    void destroy_upload();
    bool create_writeback(std::string& error);
    void destroy_writeback();
    void collect_writeback(std::uint32_t slot_index, bool wait);
    bool create_overlay(std::string& error);
    void destroy_overlay();
    bool create_swapchain(std::string& error);
    void destroy_swapchain_views();
    void check_swapchain();
    bool create_ui_framebuffers(std::string& error);
    void choose_depth_format();
    VkImageAspectFlags depth_aspect() const;
    VkSemaphore acquire_semaphore(VkCommandBuffer cmd) const;
    std::uint32_t command_index(VkCommandBuffer cmd) const;
    Target* target_for(std::uint32_t address, std::string& error);
    void record_held_copy(VkCommandBuffer cmd, const Target& from, Target& to, Extent extent);
    void record_resize(VkCommandBuffer cmd, const Target& from, Extent from_extent, Target& to);
    void record_read_image(VkCommandBuffer cmd, VkImage image, VkBuffer buffer);
    // The colour pixels of a target, RGBA, render extent; empty on failure.
    std::vector<std::uint32_t> read_image(const Target& target);

    // Texture cache and uploads (texture_cache.cpp, texture_uploads.cpp).
    Texture& texture_for(const quorvex::GuestMemory& memory, const DrawCall& draw);
    VkDescriptorSet texture_descriptor(const quorvex::GuestMemory& memory, const DrawCall& draw);
    VkSampler texture_sampler() const;
    void touch_texture(Texture& texture, const quorvex::GuestMemory& memory, const DrawCall& draw);
    void evict_texture();
    bool stage_upload(const void* bytes, VkDeviceSize length, VkBuffer& buffer,
                      VkDeviceSize& offset);
    void release_frame_uploads(std::uint32_t slot_index);
    static bool reuse_buffers();
    static bool async_uploads();
    void finish_pending_textures();
    void set_sharp_textures(bool sharp);

    // Framebuffer emulation (framebuffers.cpp).
    void snapshot_guest_words(const quorvex::GuestMemory& memory, std::uint32_t address,
                              Target& target);
    VkDescriptorSet framebuffer_descriptor(Target& target, bool opaque);
    VkSampler framebuffer_sampler() const;
    bool shows(std::uint32_t address) const;
    void read_back_framebuffer(std::uint32_t address, quorvex::GuestMemory& memory);
    void record_writeback(std::uint32_t address);
    void write_back_frame(quorvex::GuestMemory& memory);
    void store_frame(quorvex::GuestMemory& memory, const WritebackFrame& frame,
                     const std::uint32_t* pixels);
    void invalidate_writeback(VkDeviceMemory memory);
    void upload_frame(std::uint32_t address, const std::uint32_t* pixels, std::uint32_t width,
                      std::uint32_t height, std::uint32_t stride);
    void set_internal_scale(std::uint32_t scale);
    void trace_framebuffer_texture(const DrawCall& draw);

    // Set-up helpers.
    Extent wanted_target_extent() const;
    void follow_window();
    // Remakes every render target at `extent`, keeping its picture (scaled).
    void resize_targets(Extent extent);
    void destroy_interpolation_targets();
    // Fill mode only: the share of each axis the interface keeps so that it is not stretched.
    bool interface_fit(float& x, float& y) const;
    void recreate_swapchain();
    void update_display_info();
    void update_content_rect();
    void transition(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                    VkImageAspectFlags aspect);
    void initialize_layouts(VkCommandBuffer cmd, Target& target);
    void run_commands(const std::function<void(VkCommandBuffer)>& record);
    void wait_fence(VkFence wait_on, const char* what);
    std::uint32_t gpu_timer_base() const { return slot * queries_per_slot; }

    // Frames and passes.
    void begin_frame();
    // Carries out the texture-pack switches; only at a frame boundary or at start-up.
    void apply_texture_pack();
    // Drops the replacements no longer queued for decoding from the waiting list; the number
    // dropped.
    std::size_t prune_waiting_replacements();
    // Every 60 frames under the texture-pack trace: the draws replaced and the images resident.
    void report_replaced_draws();
    // Warms up the replacements of a newly entered scene; acts once per frame.
    void prepare_texture_scene(const quorvex::GuestMemory& memory);
    void begin_pass(std::uint32_t address, std::uint32_t clear_bits);
    void end_pass();
    void enter_region(std::uint32_t new_region);
    void begin_gpu_segment(VkCommandBuffer cmd);
    void end_gpu_segment(VkCommandBuffer cmd);
    void collect_gpu_time(std::uint32_t slot_index);
    FramebufferTexture find_framebuffer_texture(const quorvex::GuestMemory& memory,
                                                const TextureState& texture);

    // Pipelines.
    VkPipeline create_pipeline(const PipelineKey& key) const;
    VkPipeline pipeline_for(const PipelineKey& key);
    void load_pipeline_cache();
    void prewarm_pipelines();
    void report_pipelines(bool force);
    void save_pipeline_cache();
    void save_pipeline_keys();
    void stop_prewarm();

    // Diagnostics.
    void breadcrumb(VkCommandBuffer cmd, const std::string& text);
    [[noreturn]] void device_lost(const char* context);
    void compare_gpu_decode(std::uint32_t slot_index);

    // Input (input_events.cpp, input_pad.cpp).
    void handle_event(const SDL_Event& event);
    void handle_hotkey(const SDL_Event& event);
    void handle_touch(const SDL_Event& event);
    void update_pointer(bool focused);
    void update_touch_layout();
    void sample_pad(bool focused);
    void open_gamepad(int device_index);
    void close_gamepad(SDL_JoystickID id);
    void scan_gamepads();
    void arm_hold() { hide_buttons_pending = true; }

    // Draw submission (draw_submit.cpp): its state, made on first use.
    std::shared_ptr<DrawSubmission> submission;
    DrawSubmission& draw_submission();
    void flush_group();
    void forget_bindings();
    bool write_uniform(const void* bytes, std::uint32_t size, std::uint32_t& offset);
    void submit(const DrawCall& draw, const quorvex::GuestMemory& memory);

    // Overlay cameras: records the camera of a perspective draw of `vertices` vertices.
    void capture_overlay_camera(const DrawCall& draw, std::uint64_t vertices);

    // Captures.
    bool capture_frame(const std::string& path);
    void capture_window(const std::string& path);
    // Writes the window read-back once `done` has signalled: PNG for a path ending in ".png",
    // else BMP; then frees the read-back and the pending path.
    void write_capture(VkFence done);
    // Maps the window read-back for `write_capture`; tests replace it to make the map fail.
    std::function<VkResult(VkDevice, VkDeviceMemory, void**)> map_capture;

    // Presentation (present.cpp, present_diagnostics.cpp).
    std::uint32_t shown_address = 0;
    bool interpolating = false;
    bool preacquired = false;
    std::uint32_t preacquired_index = 0;
    bool present(std::uint32_t address, std::optional<std::int64_t> due_ns);
    void present_ui(bool with_game);
    void hold_frame(bool hold);
    // Ends the frame on `cmd` with `done`: the picture (or the clear colour) scaled into the next
    // swapchain image, the overlay for a game present, the interface and a pending capture.
    void submit_and_present(VkCommandBuffer cmd, VkFence done, const Target* picture,
                            bool game_present, bool frame_end);
    // Ends the frame without presenting.
    void submit_frame();
    // The command buffers of one submission of `cmd`: the frame's texture uploads first.
    std::uint32_t frame_batch(VkCommandBuffer cmd, std::array<VkCommandBuffer, 2>& out);
    void record_game_blit(VkCommandBuffer cmd, VkImage source, VkImage image);
    void record_overlay(VkCommandBuffer cmd, VkImage image);
    void record_window_copy(VkCommandBuffer cmd, VkImage image);
    void count_frame();
    double wanted_rate() const;
    void set_frame_rate(settings::FrameRate rate);
    void finish_frame_diagnostics(std::uint32_t shown);
    void run_frame_rate_cycle(std::int64_t now_ns);
};

// The camera of a view matrix (column-major): yaw and pitch in degrees, the yaw change from
// `previous_yaw` wrapped to ±180 and the eye position.
CameraReading camera_from_view(const float* view, float previous_yaw);

}  // namespace varnel::gpu
