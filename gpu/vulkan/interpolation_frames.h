#pragma once
// Frame interpolation's state in the renderer: the three frame records (the frame being
// recorded, the last finished one and the one before it) with what a replay of the older one
// needs, the matching of the two finished ones and the counters of one report window.
// Main thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gpu/vulkan/draw_submit.h"
#include "gpu/vulkan/interpolation_match.h"

namespace varnel::gpu {

inline constexpr std::uint32_t no_index = 0xFFFFFFFFu;
inline constexpr std::uint32_t object_copy_size = 144;
inline constexpr std::uint32_t bone_copy_size = 544;
// The vertex buffer's three frame regions end here; each in-between slot has a scratch area after.
inline constexpr VkDeviceSize frame_regions_end = 3 * vertex_region_size;
inline constexpr VkDeviceSize replay_scratch_size = 6u << 20;

// One replayable draw: a recorded draw, or several merged draws with one state.
struct ReplayGroup {
    DrawStateA state;
    std::uint32_t target_address = 0;
    VkDeviceSize vertex_offset = 0;
    VkBuffer index_buffer = VK_NULL_HANDLE;
    VkDeviceSize index_offset = 0;
    std::uint32_t count = 0;         // index count when indexed, else vertex count
    std::uint32_t vertex_count = 0;  // copied vertices the group uses
    std::uint32_t first_summary = 0;
    std::uint32_t summary_count = 0;
    std::uint32_t uniform_index = no_index;
    std::uint32_t first_vertex = no_index;
    bool direct = false;
    bool skinned = false;
    std::uint32_t bone_index = no_index;
};

struct FrameRecord {
    std::vector<interpolation::DrawSummary> summaries;
    std::vector<std::uint32_t> summary_groups;
    std::vector<ReplayGroup> groups;
    std::vector<GpuVertex> vertices;
    std::vector<std::array<std::uint8_t, object_copy_size>> uniform_blocks;
    std::int32_t uniform_mark = -1;
    std::vector<std::array<std::uint8_t, bone_copy_size>> bone_blocks;
    std::int32_t bone_mark = -1;
    std::uint32_t shown_address = 0;
    std::int64_t flip_moment = 0;
    std::uint64_t texture_stamp = 0;  // the texture use counter when recording began
    std::uint64_t texture_id = 0;     // the next texture id when recording began
    bool usable = false;              // recorded from its beginning
    bool complete = false;            // closed by the frame's end

    void clear();
};

struct InterpolationStats {
    std::chrono::steady_clock::time_point window_start = std::chrono::steady_clock::now();
    std::uint32_t frames = 0;
    std::uint64_t eligible_draws = 0;
    std::uint64_t matched_draws = 0;
    std::uint32_t continued_frames = 0;
    float max_turn = 0;
    float max_move = 0;
    std::map<std::string, std::uint32_t> cuts;
    std::uint32_t presents = 0;
    std::uint32_t blended_presents = 0;
    std::uint32_t skipped = 0;
    std::uint32_t display_busy = 0;
    std::uint32_t over_budget = 0;
    std::uint32_t plain_newest = 0;
    std::uint32_t plain_older = 0;
    std::uint32_t plain_cut = 0;
    std::uint32_t plain_textures_dropped = 0;
    std::uint64_t replayed_draws = 0;
    std::uint64_t held_offsets = 0;
    std::uint64_t camera_only_draws = 0;
    std::uint32_t rejected_pairs = 0;
    std::uint32_t rejected_shared_pairs = 0;
    float max_kept_distance = 0;
    std::int64_t blended_time = 0;
    std::int64_t plain_time = 0;
    std::int64_t max_late = 0;
    std::int64_t recording_time = 0;
    double gpu_ms = 0;
    std::uint32_t gpu_samples = 0;
};

struct Interpolation {
    std::array<FrameRecord, 3> records;
    std::uint32_t current = 0, newer = 1, older = 2;
    interpolation::Matcher matcher;
    interpolation::CutThresholds thresholds;
    interpolation::Matching matching;
    interpolation::RigidMotion camera_motion;
    InterpolationStats stats;
    double blended_ms = 0;
    double plain_ms = 0;
    std::uint64_t last_perf_second = 0;
    // Set when pictures cannot be made, for tests of that path.
    bool fail_pictures = false;

    FrameRecord& current_record() { return records[current]; }
    FrameRecord& newer_record() { return records[newer]; }
    FrameRecord& older_record() { return records[older]; }
    // An empty matching with `cut` as its reason.
    void forget_matching(const char* cut);
};

class DeviceContext;
class FrameRing;
class FramebufferTargets;
class GpuResources;
class InterpolationPart;
class Presenter;
class TextureCache;

// In-between frames are wanted with this presenter's rate, hold and fast-forward state and the
// current settings.
bool interpolation_wanted(const Presenter& present);
// The open frame's record starts (once), stamped with the next texture id of `textures`.
void start_frame_record(InterpolationPart& interp, const TextureCache& textures);
// Every picture and blend target goes, and with them the pictures' frames.
void destroy_interpolation_targets(InterpolationPart& interp, DeviceContext& core,
                                   const FramebufferTargets& fbs, const GpuResources& bufs);
// The records, the pictures, the matching and the present clock start afresh, in-between
// presents off.
void reset_interpolation(InterpolationPart& interp, Presenter& present);
// Draws the older recorded frame again into in-between slot `slot_index`'s blend target on
// `cmd`, matched draws blended `t` of the way to the newer frame.
void replay(InterpolationPart& interp, DeviceContext& core, const FrameRing& frames_ring,
            const GpuResources& bufs, const FramebufferTargets& fbs, VkCommandBuffer cmd,
            std::uint32_t slot_index, float t);
// The finished game frame (its picture `image` of the guest framebuffer `address`, flipped at
// `moment_us`) becomes the newer record and picture, the records move on, and the older and
// newer frames are matched for the in-between presents.
void finish_interpolated_frame(InterpolationPart& interp, DeviceContext& core, GpuResources& bufs,
                               const FramebufferTargets& fbs, const FrameRing& frames_ring,
                               VkImage image, std::uint32_t address, std::int64_t moment_us);
// SKRQ_CHECK_REPLAY: the older frame drawn again by a replay at no blend is compared with its
// picture and the count of differing pixels printed; with SKRQ_SCREENSHOT_DIR the pictures and
// a half-way blend are written too.
void check_replay(InterpolationPart& interp, DeviceContext& core, const FrameRing& frames_ring,
                  const GpuResources& bufs, const FramebufferTargets& fbs,
                  const TextureCache& textures);
// Once a second: the trace's report when asked for, the measured second handed to the
// presenter's rate governor, and a fresh report window.
void report_interpolation(InterpolationPart& interp, Presenter& present);

// A submitted draw into the open frame's record, when it is recorded: a new replay group, or
// added to the last one for a merged draw. `first_vertex` is its first copied vertex (or
// `no_index`), `at` its vertex data, `indices` and `index_at` its index list; the uniform and
// bone blocks it reads are copied from `bufs` at the offsets in `s`.
void record_draw_for_replay(InterpolationPart& interp, const GpuResources& bufs,
                            const DrawSubmission& s, const DrawCall& draw, bool lighting,
                            std::uint32_t first_vertex, const DrawStateA& state, VkDeviceSize at,
                            VkBuffer indices, VkDeviceSize index_at, std::uint32_t count,
                            std::uint32_t vertex_count, bool merge, bool direct);

}  // namespace varnel::gpu
