#pragma once
// The types and constants the renderer's parts share: Vulkan helpers, buffer sizes, the vertex
// record, render targets, textures, the frame slots and the small records of draw submission.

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

struct TargetImage {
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

struct GpuTexture {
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
    std::vector<GpuTexture> retired_textures;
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

struct PipelinePrewarm {
    std::thread thread;
    std::mutex mutex;
    std::map<PipelineKey, VkPipeline> pipelines;
    std::atomic<bool> stop{false};
    bool started = false;
    PipelinePrewarm() = default;
    PipelinePrewarm(PipelinePrewarm&&) = delete;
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
    GpuTexture* texture = nullptr;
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
    TargetImage* target = nullptr;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

// Interface images: drawn by a pipeline of ours, bound per draw command (ui_images.cpp).
struct UiImage {
    GpuTexture texture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace varnel::gpu
