#pragma once
// The key of one graphics pipeline: the fixed-function state of a guest draw. Ordered field by
// field (unsigned), so that the pipeline maps and the "pipeline_keys.bin" file agree. This header
// also holds the two file readers of the pipeline cache, which see outside bytes.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnel::gpu {

struct PipelineKey {
    bool blend = false;
    std::uint32_t src_factor = 0;
    std::uint32_t dst_factor = 0;
    std::uint32_t blend_op = 0;
    bool depth_test = false;
    bool depth_write = false;
    std::uint32_t depth_func = 0;
    bool cull = false;
    bool clockwise = false;
    std::uint32_t color_mask = 0xF;
    bool alpha_test = false;
    bool direct_vertices = false;

    auto operator<=>(const PipelineKey&) const = default;
};

inline constexpr std::uint32_t pipeline_keys_magic = 0x4B505A51;  // "QZPK" little-endian
inline constexpr std::uint32_t pipeline_keys_version = 1;
inline constexpr std::uint32_t pipeline_key_words = 12;
inline constexpr std::uint32_t pipeline_keys_max = 4096;
inline constexpr std::size_t pipeline_keys_header = 16;
inline constexpr std::size_t pipeline_keys_max_bytes =
    pipeline_keys_header + 4 * pipeline_key_words * pipeline_keys_max;

// The keys of a "pipeline_keys.bin" image, or nothing when any rule of the format fails.
std::optional<std::vector<PipelineKey>> parse_pipeline_keys(std::span<const std::uint8_t> bytes);
// The file image of at most pipeline_keys_max keys, in the given order.
std::vector<std::uint8_t> serialize_pipeline_keys(std::span<const PipelineKey> keys);

enum class CacheFileCheck { usable, too_short, other_device };

struct CacheIdentity {
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    std::uint8_t uuid[16] = {};
};

// Checks the header that Vulkan puts at the start of pipeline cache data against the device.
CacheFileCheck check_pipeline_cache(std::span<const std::uint8_t> bytes, const CacheIdentity& id);

}  // namespace varnel::gpu
