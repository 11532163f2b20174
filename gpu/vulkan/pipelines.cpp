// Graphics pipelines: creation from a key, the draw path's lookup, the driver's pipeline cache
// file, the keys file of earlier runs and the background prewarm that rebuilds them.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/pipeline_states.h"
#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"
#include "settings/data_folder.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

// Steady clock, so that pipeline_for's creation times and the quiet period in report do not jump
// when the system time is changed.
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A file that cannot be opened gives the same empty vector as an empty file, so load takes either
// as having no earlier cache.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes through "<path>.partial" and a rename, so that a crash never leaves half a file.
void write_replacing(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // The temporary file sits beside the target, which keeps the rename inside one directory. A
    // failed open, write or rename leaves the previous file at `path` as it was.
    std::filesystem::path partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Closed before the test, because buffered bytes may reach the disk only here and a full
        // disk would show up only now. The stream must also be closed before the rename.
        out.close();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(partial, ec);
            return;
        }
    }
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    if (ec) std::filesystem::remove(partial, ec);
}

std::string one_decimal(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

// The two meanings of one blend code. They differ where the code names the colour of the other
// side: code 0 is the destination's colour when used as the source factor, and the source's colour
// when used as the destination factor.
struct BlendFactors {
    VkBlendFactor source;
    VkBlendFactor destination;
};

// Blend factor codes of the key, indexed by code (0 to 18).
constexpr BlendFactors blend_table[19] = {
    {VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_SRC_COLOR},
    {VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR},
    {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA},
    {VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
    {VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_DST_ALPHA},
    {VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA},
    {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA},
    {VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
    {VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_DST_ALPHA},
    {VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA},
    {VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_CONSTANT_COLOR},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE},
    {VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO},
    {VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR},
};

// Codes past the table fall back to ONE as source and ZERO as destination, the same pair as codes
// 11 to 15. With an adding blend that pair replaces the target's colour. Code 19, for example, is
// the first one to take the fallback.
VkBlendFactor vk_blend_factor(std::uint32_t code, bool source) {
    const BlendFactors f = code < std::size(blend_table)
                               ? blend_table[code]
                               : BlendFactors{VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO};
    return source ? f.source : f.destination;
}

// The index is the key's own code, not Vulkan's enum value, so the order of the entries must stay
// as it is. The same holds for compare_ops, where code 1 is ALWAYS although VK_COMPARE_OP_ALWAYS
// is 7.
constexpr VkBlendOp blend_ops[5] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT,
                                    VK_BLEND_OP_REVERSE_SUBTRACT, VK_BLEND_OP_MIN, VK_BLEND_OP_MAX};
constexpr VkCompareOp compare_ops[8] = {VK_COMPARE_OP_NEVER,   VK_COMPARE_OP_ALWAYS,
                                        VK_COMPARE_OP_EQUAL,   VK_COMPARE_OP_NOT_EQUAL,
                                        VK_COMPARE_OP_LESS,    VK_COMPARE_OP_LESS_OR_EQUAL,
                                        VK_COMPARE_OP_GREATER, VK_COMPARE_OP_GREATER_OR_EQUAL};

// Thread body started by start_prewarm. It builds the given keys one by one into p.pipelines, from
// where PipelineCache::find takes them; those that are not taken stay there until destroy. The
// mutex is held only around the map and not during make, so a draw that looks up a key does not
// wait for a compile.
void prewarm_worker(PipelinePrewarm& p, VkDevice device, PipelineCache::Maker make,
                    std::vector<PipelineKey> keys) {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t made = 0;
    for (const PipelineKey& key : keys) {
        // Read once per key, so stop_prewarm waits for at most the one pipeline being made.
        if (p.stop.load()) break;
        {
            std::lock_guard lock(p.mutex);
            if (p.pipelines.count(key)) continue;
        }
        VkPipeline pipeline = make(key);
        if (!pipeline) continue;
        {
            std::lock_guard lock(p.mutex);
            // The key may have gained a pipeline while make ran without the lock. The map's entry
            // wins, as the draw path may use it, and the new one is destroyed because nothing else
            // would own it.
            if (!p.pipelines.emplace(key, pipeline).second)
                vkDestroyPipeline(device, pipeline, nullptr);
        }
        ++made;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // One write for the whole line: the main thread prints meanwhile, and a line written piece
    // by piece would be cut by its pieces.
    const std::string line = "[render] " + std::to_string(made) +
                             " pipelines of earlier runs made in the background in " +
                             one_decimal(ms) + " ms\n";
    std::cout << line << std::flush;
}

}  // namespace

// Builds a pipeline from the key alone and stores nothing; pipeline_for passes the result to
// add_new. The Vulkan structures are locals that PipelineParts points to, so they have to live
// until create_graphics_pipeline returns.
VkPipeline PipelineCache::create_pipeline(const DeviceContext& core, const GpuResources& bufs,
                                          const PipelineKey& key) const {
    const VkBool32 alpha = key.alpha_test ? VK_TRUE : VK_FALSE;
    // Specialization constant 0 at offset 0, 4 bytes long: the size of a VkBool32. It fixes the
    // alpha test when the pipeline is compiled, so the two settings need two pipelines.
    VkSpecializationMapEntry entry{0, 0, 4};
    VkSpecializationInfo spec{1, &entry, 4, &alpha};

    VkVertexInputBindingDescription binding{0, sizeof(GpuVertex), VK_VERTEX_INPUT_RATE_VERTEX};
    // The offsets have to match GpuVertex: four floats at 0, two floats at 16, four colour bytes
    // at 24 and three floats at 28, ending at byte 40.
    VkVertexInputAttributeDescription attributes[4] = {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                                       {1, 0, VK_FORMAT_R32G32_SFLOAT, 16},
                                                       {2, 0, VK_FORMAT_R8G8B8A8_UNORM, 24},
                                                       {3, 0, VK_FORMAT_R32G32B32_SFLOAT, 28}};
    auto input = vk_struct<VkPipelineVertexInputStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    // With direct vertices the input state stays empty, and decode_shader below takes the place of
    // the usual vertex shader. Both choices hang on the same key field and have to change
    // together.
    if (!key.direct_vertices) {
        input.vertexBindingDescriptionCount = 1;
        input.pVertexBindingDescriptions = &binding;
        input.vertexAttributeDescriptionCount = 4;
        input.pVertexAttributeDescriptions = attributes;
    }
    auto depth = vk_struct<VkPipelineDepthStencilStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    depth.depthTestEnable = key.depth_test;
    depth.depthWriteEnable = key.depth_write;
    // A code out of range becomes 7, GREATER_OR_EQUAL, so that the index stays inside the table;
    // code 5 gives LESS_OR_EQUAL.
    depth.depthCompareOp = compare_ops[key.depth_func < 8 ? key.depth_func : 7];
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.blendEnable = key.blend;
    attachment.srcColorBlendFactor = vk_blend_factor(key.src_factor, true);
    attachment.dstColorBlendFactor = vk_blend_factor(key.dst_factor, false);
    attachment.colorBlendOp = blend_ops[key.blend_op < 5 ? key.blend_op : 0];
    // Alpha is not blended even when colour is: ONE and ZERO with ADD store the fragment's alpha
    // as it is, provided the write mask lets it through.
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    // The low four bits are Vulkan's R, G, B and A write bits. A mask of 0x17 becomes 0x7, which
    // writes colour and leaves the target's alpha alone.
    attachment.colorWriteMask = key.color_mask & 0xF;
    // These three are not baked in, so a change of viewport, scissor or blend constant needs no
    // new pipeline, but they must be set in the command buffer before drawing. Blend codes 10 and
    // 18 read the blend constants.
    const VkDynamicState dynamic_states[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                              VK_DYNAMIC_STATE_BLEND_CONSTANTS};

    PipelineParts parts;
    parts.vertex = key.direct_vertices ? bufs.decode_shader() : bufs.vertex_shader();
    parts.fragment = bufs.fragment_shader();
    parts.fragment_constants = &spec;
    parts.input = &input;
    parts.cull = key.cull ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
    parts.front_face = key.clockwise ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
    parts.depth = &depth;
    parts.blend = &attachment;
    parts.dynamic_states = dynamic_states;
    parts.dynamic_state_count = 3;
    parts.layout = bufs.pipeline_layout();
    parts.pass = bufs.main_pass();
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (create_graphics_pipeline(core.device(), pipeline_cache_, parts, pipeline) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return pipeline;
}

// The draw path's entry. On a miss the pipeline is compiled on the calling thread, and the time
// that took is passed on as a stall.
VkPipeline PipelineCache::pipeline_for(const DeviceContext& core, const GpuResources& bufs,
                                       const PipelineKey& key) {
    if (VkPipeline found = find(key)) return found;
    const std::int64_t start = now_ns();
    VkPipeline p = create_pipeline(core, bufs, key);
    return add_new(key, p, now_ns() - start);
}

// Looks in three places, cheapest first: the last answer, the pipelines already owned here, then
// those the prewarm has ready. Null means that the caller has to create one.
VkPipeline PipelineCache::find(const PipelineKey& key) {
    static const bool no_lookup_cache = env_set("NO_LOOKUP_CACHE");  // read once: a switch
    if (!no_lookup_cache && !perf::alternate_off(perf::NewPath::lookup) && last_key_valid_ &&
        last_pipeline_ && last_key_ == key)
        return last_pipeline_;
    // Each later hit goes through here, so that a run of draws with the same key is answered by
    // one comparison.
    auto remember = [&](VkPipeline p) {
        last_key_ = key;
        last_pipeline_ = p;
        last_key_valid_ = true;
        return p;
    };
    if (auto found = pipelines_.find(key); found != pipelines_.end())
        return remember(found->second);
    // Without a prewarm the lock is not taken at all. With one it is taken only for keys missing
    // from pipelines_.
    if (prewarm_->started) {
        std::lock_guard lock(prewarm_->mutex);
        auto found = prewarm_->pipelines.find(key);
        if (found != prewarm_->pipelines.end()) {
            VkPipeline p = found->second;
            // Ownership moves from the prewarm's map to pipelines_. destroy walks both maps, so a
            // handle left in both would be destroyed twice.
            prewarm_->pipelines.erase(found);
            pipelines_.emplace(key, p);
            ++prewarm_taken_;
            return remember(p);
        }
    }
    return VK_NULL_HANDLE;
}

// Books a creation that took `took` nanoseconds; 2,500,000 adds 2.5 ms. A failed one (null `p`)
// still counts in the stall and the totals, but it is not stored, so the next lookup of that key
// misses again.
VkPipeline PipelineCache::add_new(const PipelineKey& key, VkPipeline p, std::int64_t took) {
    perf::note_stall(perf::Stall::pipeline, std::uint64_t(took));
    ++new_pipelines_;
    new_pipeline_ms_ += double(took) / 1e6;
    if (pipeline_cache_) {
        cache_dirty_ = true;
        // Restarts the quiet period that report waits for before it writes the files.
        last_new_pipeline_ns_ = now_ns();
    }
    if (!p) return VK_NULL_HANDLE;
    pipelines_.emplace(key, p);
    keys_dirty_ = true;
    last_key_ = key;
    last_pipeline_ = p;
    last_key_valid_ = true;
    return p;
}

// Puts the key's pipeline where a finished prewarm would have left it, made now if pipelines_ does
// not have it. The next find of this key then takes the prewarm route.
void PipelineCache::hand_to_prewarm(const PipelineKey& key, const Maker& make) {
    VkPipeline p = VK_NULL_HANDLE;
    if (auto found = pipelines_.find(key); found != pipelines_.end()) {
        p = found->second;
        pipelines_.erase(found);
    } else {
        p = make(key);
    }
    // Otherwise find could answer from the remembered last pipeline and not reach the prewarm's
    // map.
    last_key_valid_ = false;
    prewarm_->started = true;
    prewarm_->pipelines[key] = p;
}

// Creates the driver's cache object, filled from the file when that fits this device. It has to
// run before start_prewarm, which gives up while pipeline_cache_ is null.
void PipelineCache::load(const DeviceContext& core) {
    if (env_set("NO_PIPELINE_CACHE")) {
        std::cout << "[render] pipeline cache off (" << env_name("NO_PIPELINE_CACHE") << ")"
                  << std::endl;
        return;
    }
    try {
        cache_path_ = install::user_data_directory() / "pipeline_cache.bin";
    } catch (const std::exception&) {
        // Without a data directory the cache still works in memory, but nothing is read and
        // start_prewarm does not run.
        cache_path_.clear();
    }
    std::vector<std::uint8_t> bytes =
        cache_path_.empty() ? std::vector<std::uint8_t>{} : read_file(cache_path_);
    const char* dropped = nullptr;
    if (!bytes.empty()) {
        CacheIdentity id;
        id.vendor_id = core.properties().vendorID;
        id.device_id = core.properties().deviceID;
        // Vendor, device and UUID together tell whether the data came from this device and driver;
        // the UUID has 16 bytes (VK_UUID_SIZE).
        std::memcpy(id.uuid, core.properties().pipelineCacheUUID, 16);
        const CacheFileCheck check = check_pipeline_cache(bytes, id);
        if (check == CacheFileCheck::too_short) dropped = ", the old one was too short";
        if (check == CacheFileCheck::other_device)
            dropped = ", the old one was made by another device or driver";
        if (dropped) bytes.clear();
    }
    auto info = vk_struct<VkPipelineCacheCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO);
    info.initialDataSize = bytes.size();
    info.pInitialData = bytes.empty() ? nullptr : bytes.data();
    if (vkCreatePipelineCache(core.device(), &info, nullptr, &pipeline_cache_) != VK_SUCCESS) {
        // The driver may refuse data that passed the check, so a second try starts empty. Clearing
        // `bytes` also makes the message below say "new".
        bytes.clear();
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        if (vkCreatePipelineCache(core.device(), &info, nullptr, &pipeline_cache_) != VK_SUCCESS) {
            pipeline_cache_ = VK_NULL_HANDLE;
            std::cout << "[render] no pipeline cache: vkCreatePipelineCache failed" << std::endl;
            return;
        }
    }
    // Rounded up to whole KiB: 1 byte shows as 1, and 1500 bytes show as 2.
    if (!bytes.empty())
        std::cout << "[render] pipeline cache: " << (bytes.size() + 1023) / 1024 << " KiB from "
                  << install::path_to_utf8(cache_path_) << std::endl;
    else
        std::cout << "[render] pipeline cache: new" << (dropped ? dropped : "") << std::endl;
}

void PipelineCache::start_prewarm(VkDevice device, Maker make) {
    if (!pipeline_cache_ || env_set("NO_PIPELINE_PREWARM") || cache_path_.empty()) return;
    // Set before the file is parsed, since save_keys needs the path even on a first run without a
    // keys file. When the prewarm is switched off the path is not set here, and save_keys does
    // nothing while it is empty.
    keys_path_ = cache_path_.parent_path() / "pipeline_keys.bin";
    auto keys = parse_pipeline_keys(read_file(keys_path_));
    if (!keys) return;
    prewarm_->started = true;
    // The worker holds a reference to *prewarm_ and uses the device, so both must outlive it;
    // destroy joins the thread before it frees anything.
    prewarm_->thread =
        std::thread(prewarm_worker, std::ref(*prewarm_), device, std::move(make), std::move(*keys));
}

void PipelineCache::stop_prewarm() {
    prewarm_->stop = true;
    wait_for_prewarm();
}

void PipelineCache::wait_for_prewarm() {
    // False when no thread was started or it has been joined already, so repeated calls do
    // nothing.
    if (prewarm_->thread.joinable()) prewarm_->thread.join();
}

// The order matters: the worker is stopped first, as it may still be making pipelines. report then
// writes the files while the cache object and both maps still exist, and only after that are they
// destroyed.
void PipelineCache::destroy(VkDevice d) {
    stop_prewarm();
    if (prewarm_taken_ > 0)
        std::cout << "[render] " << prewarm_taken_ << " pipelines came from the background prewarm"
                  << std::endl;
    report(d, true);
    if (pipeline_cache_) vkDestroyPipelineCache(d, pipeline_cache_, nullptr);
    for (auto& [key, pipeline] : pipelines_) vkDestroyPipeline(d, pipeline, nullptr);
    pipelines_.clear();
    // Prewarmed pipelines that no draw asked for. The worker has been joined, so the map is read
    // without the lock.
    for (auto& [key, pipeline] : prewarm_->pipelines) vkDestroyPipeline(d, pipeline, nullptr);
    prewarm_->pipelines.clear();
    last_key_valid_ = false;
}

// Prints and saves only after three seconds without a new pipeline, so that a burst leads to one
// write. With creations at 1 s and 3 s, the files are written by the first call from 6 s on.
// `force` skips the wait at shutdown.
void PipelineCache::report(VkDevice device, bool force) {
    if (new_pipelines_ == 0 && !cache_dirty_) return;
    if (!force && now_ns() - last_new_pipeline_ns_ < 3'000'000'000LL) return;
    if (new_pipelines_ > 0) {
        pipelines_total_ += new_pipelines_;
        std::cout << "[render] " << new_pipelines_ << " new pipeline"
                  << (new_pipelines_ == 1 ? "" : "s") << " in " << one_decimal(new_pipeline_ms_)
                  << " ms, " << pipelines_total_ << " so far"
                  << (pipeline_cache_ ? "; pipeline cache saved" : "") << std::endl;
        new_pipelines_ = 0;
        new_pipeline_ms_ = 0;
    }
    save_cache(device);
    save_keys();
}

void PipelineCache::save_cache(VkDevice device) {
    if (!pipeline_cache_ || !cache_dirty_) return;
    // Dropped before the attempt: if the driver gives no data, the next try waits until add_new
    // sets the flag again.
    cache_dirty_ = false;
    std::size_t size = 0;
    if (vkGetPipelineCacheData(device, pipeline_cache_, &size, nullptr) != VK_SUCCESS || size == 0)
        return;
    std::vector<std::uint8_t> bytes(size);
    if (vkGetPipelineCacheData(device, pipeline_cache_, &size, bytes.data()) != VK_SUCCESS) return;
    // The second call may write fewer bytes than the first announced, and `size` then holds the
    // real count.
    bytes.resize(size);
    write_replacing(cache_path_, bytes);
}

void PipelineCache::save_keys() {
    if (!keys_dirty_ || keys_path_.empty()) return;
    keys_dirty_ = false;
    // Keys from both maps are written, so a pipeline that was prewarmed but not drawn in this run
    // is kept for the next. The lock is needed because the worker may be adding entries.
    std::vector<PipelineKey> keys;
    for (const auto& [key, p] : pipelines_) keys.push_back(key);
    {
        std::lock_guard lock(prewarm_->mutex);
        for (const auto& [key, p] : prewarm_->pipelines) keys.push_back(key);
    }
    write_replacing(keys_path_, serialize_pipeline_keys(keys));
}

}  // namespace varnel::gpu
