#pragma once
// The pipelines by key, the Vulkan pipeline cache with its files, the prewarm thread and the
// counters of new pipelines.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct PipelineCache {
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
    std::unique_ptr<PipelinePrewarm> prewarm = std::make_unique<PipelinePrewarm>();
};

}  // namespace varnel::gpu
