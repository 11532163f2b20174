#pragma once
// The pipelines by key, the Vulkan pipeline cache with its files, the prewarm thread and the
// counters of new pipelines.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

class DeviceContext;
class GpuResources;

class PipelineCache {
public:
    // Makes the pipeline of a key; the prewarm thread calls it too.
    using Maker = std::function<VkPipeline(const PipelineKey&)>;

    // Start-up: the Vulkan pipeline cache, from its file when that fits the device.
    void load(const DeviceContext& core);
    // Makes the pipelines of the keys file on a thread of its own, with `make`.
    void start_prewarm(VkDevice device, Maker make);
    void stop_prewarm();
    // Waits until the prewarm thread has made its pipelines.
    void wait_for_prewarm();
    // Shutdown: the cache and every pipeline, the prewarm's too.
    void destroy(VkDevice device);

    // Makes the pipeline of `key` over the shaders, layout and pass of `bufs`; null on failure.
    // The prewarm thread calls it too.
    VkPipeline create_pipeline(const DeviceContext& core, const GpuResources& bufs,
                               const PipelineKey& key) const;
    // The pipeline of `key`: found, else made now and kept.
    VkPipeline pipeline_for(const DeviceContext& core, const GpuResources& bufs,
                            const PipelineKey& key);
    // The draw path's lookup: the last pipeline, a made one or one the prewarm made; null when
    // the key's pipeline is still to be made.
    VkPipeline find(const PipelineKey& key);
    // Keeps `pipeline`, just made for `key` in `took_ns` (null when making it failed); returns it.
    VkPipeline add_new(const PipelineKey& key, VkPipeline pipeline, std::int64_t took_ns);
    // The pipeline made for `key`, null without one.
    VkPipeline made(const PipelineKey& key) const {
        const auto found = pipelines_.find(key);
        return found == pipelines_.end() ? VK_NULL_HANDLE : found->second;
    }
    // Hands the pipeline of `key` to the prewarm's list, as the prewarm thread leaves it, making
    // it with `make` when there is none (the prewarmed lookup's bench).
    void hand_to_prewarm(const PipelineKey& key, const Maker& make);

    // Reports the new pipelines and saves the files once 3 s passed without one (or `force`).
    void report(VkDevice device, bool force);
    // The last new pipeline counts as made `ns` earlier (tests of the report's delay).
    void backdate_new(std::int64_t ns) { last_new_pipeline_ns_ -= ns; }

    VkPipelineCache vk_cache() const { return pipeline_cache_; }
    const std::filesystem::path& keys_path() const { return keys_path_; }
    bool prewarm_started() const { return prewarm_->started; }
    std::uint64_t prewarm_taken() const { return prewarm_taken_; }
    std::uint32_t new_pipelines() const { return new_pipelines_; }

private:
    void save_cache(VkDevice device);
    void save_keys();

    std::map<PipelineKey, VkPipeline> pipelines_;
    VkPipelineCache pipeline_cache_ = VK_NULL_HANDLE;
    std::filesystem::path cache_path_;
    std::filesystem::path keys_path_;
    bool cache_dirty_ = false;
    bool keys_dirty_ = false;
    std::int64_t last_new_pipeline_ns_ = 0;
    std::uint32_t new_pipelines_ = 0;
    double new_pipeline_ms_ = 0;
    std::uint64_t pipelines_total_ = 0;
    std::uint64_t prewarm_taken_ = 0;
    bool last_key_valid_ = false;
    PipelineKey last_key_;
    VkPipeline last_pipeline_ = VK_NULL_HANDLE;
    std::unique_ptr<PipelinePrewarm> prewarm_ = std::make_unique<PipelinePrewarm>();
};

}  // namespace varnel::gpu
