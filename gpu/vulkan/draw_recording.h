#pragma once
// Draw recording: the bound pipeline, the submission's state, the decode check's tally and the
// traced vertex statistics of the frame.

#include <algorithm>

#include "gpu/vulkan/render_types.h"

namespace varnel::input {
struct PadState;
}

namespace varnel::gpu {

struct DrawSubmission;
class GameCameras;
class GpuResources;

class DrawRecording {
public:
    // Vertex statistics of the current frame's transform draws, for tracing: every vertex, those
    // behind the eye (clip w <= 0; the others are in front) and those inside the unit cube.
    struct Traced {
        std::uint64_t vertices = 0;
        std::uint64_t behind = 0;
        std::uint64_t onscreen = 0;
        float bounds_min[3] = {1e30f, 1e30f, 1e30f};
        float bounds_max[3] = {-1e30f, -1e30f, -1e30f};
        std::map<std::uint32_t, std::uint32_t> transformed_draws;
    };
    const Traced& traced() const { return traced_; }
    // A traced vertex at clip position `clip`.
    void trace_vertex(const std::array<float, 4>& clip) {
        ++traced_.vertices;
        if (clip[3] <= 0) {
            ++traced_.behind;
            return;
        }
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            const float n = clip[k] / clip[3];
            traced_.bounds_min[k] = std::min(traced_.bounds_min[k], n);
            traced_.bounds_max[k] = std::max(traced_.bounds_max[k], n);
            inside = inside && n >= -1.0f && n <= 1.0f;
        }
        if (inside) ++traced_.onscreen;
    }
    void trace_draw_into(std::uint32_t target) { ++traced_.transformed_draws[target]; }
    // Frame end: the statistics start again.
    void reset_traced() { traced_ = Traced{}; }

    // The GPU decode check: on when the device has its feature and it was asked for.
    bool gpu_decode_checked() const { return gpu_decode_checked_; }
    void set_decode_checked(bool checked) { gpu_decode_checked_ = checked; }
    CheckTally& check_tally() { return check_tally_; }
    const CheckTally& check_tally() const { return check_tally_; }
    // Compares what the GPU decoded for the checked draws of slot `s` with the references kept
    // beside them, adds up the tally (reported every 300th frame) and empties the slot's list.
    void compare_gpu_decode(const GpuResources& bufs, FrameSlot& s, std::uint64_t frame);
    // The direct-vertex check: draws compared, and those that differed (the new count).
    void count_direct_compared() { ++direct_compared_; }
    std::uint64_t count_direct_differed() { return ++direct_differed_; }
    std::uint64_t direct_compared() const { return direct_compared_; }
    std::uint64_t direct_differed() const { return direct_differed_; }

    std::uint64_t draws_submitted() const { return draws_submitted_; }
    void count_submitted() { ++draws_submitted_; }

    // Binds `pipeline` unless it is the bound one: whether it has to be bound.
    bool bind_pipeline(VkPipeline pipeline) {
        if (bound_pipeline_ == pipeline) return false;
        bound_pipeline_ = pipeline;
        return true;
    }
    // A new pass or command buffer binds its pipeline again.
    void forget_pipeline() { bound_pipeline_ = VK_NULL_HANDLE; }

    // Draw submission's state (draw_submit.cpp), made on first use; null before.
    DrawSubmission& submission();
    DrawSubmission* made_submission() const { return submission_.get(); }
    // Records the open merged group's one indexed draw on `cmd`; nothing without one.
    void flush_group(VkCommandBuffer cmd, const GpuResources& bufs);
    // A frame start or a read-back invalidates the submission's caches and bindings.
    void forget_bindings();

private:
    Traced traced_;
    bool gpu_decode_checked_ = false;
    CheckTally check_tally_;
    VkPipeline bound_pipeline_ = VK_NULL_HANDLE;
    std::uint64_t direct_compared_ = 0;
    std::uint64_t direct_differed_ = 0;
    std::uint64_t draws_submitted_ = 0;
    std::shared_ptr<DrawSubmission> submission_;
};

// What the finished frame `frame` (showing `shown`) reports: its 3D draw counts, the camera of
// the game cameras' most used view with the stick of `pad`, the direct-vertex check tally; then
// the frame's counts and views start over (present_diagnostics.cpp).
void finish_frame_diagnostics(DrawRecording& draw_rec, GameCameras& cams,
                              const input::PadState& pad, std::uint64_t frame, std::uint32_t shown);

}  // namespace varnel::gpu
