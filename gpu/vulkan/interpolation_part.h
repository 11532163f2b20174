#pragma once
// Frame interpolation's pictures and switches: the two game pictures and the blend targets, the
// frame records (made on first use) and what a replay may use.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

class InterpolationPart {
public:
    // The frame records, thresholds and matching, made on first use with the game's thresholds.
    Interpolation& data();
    // The next use makes them afresh (tests: a start with another game profile).
    void forget_data() { data_.reset(); }

    bool trace() const { return trace_; }
    void set_trace(bool on) { trace_ = on; }
    // The open frame is recorded for the in-between frames (decided when it begins).
    bool recording() const { return record_this_frame_; }
    void set_recording(bool on) { record_this_frame_ = on; }

    // The game pictures: the newer one holds a frame (`picture_taken`), so does the older one
    // (`pictures_ready`).
    bool picture_taken() const { return picture_taken_; }
    bool pictures_ready() const { return pictures_ready_; }
    void drop_pictures() { picture_taken_ = pictures_ready_ = false; }
    const TargetImage& newest_picture() const { return targets_[0][newest_]; }
    const TargetImage& older_picture() const { return targets_[0][newest_ ^ 1u]; }
    // The picture the next finished frame goes to (the older one), made by the caller when it
    // is missing; `take_next_picture` then makes it the newest.
    TargetImage& next_picture() { return targets_[0][newest_ ^ 1u]; }
    void take_next_picture() {
        newest_ ^= 1u;
        pictures_ready_ = picture_taken_;
        picture_taken_ = true;
    }
    // The blend target of in-between slot `slot`, made by the caller when it is missing.
    TargetImage& blend_target(std::uint32_t slot) { return targets_[1][slot]; }
    // Every picture and blend target (to destroy them).
    template <class F>
    void for_each_target(F&& f) {
        for (auto& pair : targets_)
            for (TargetImage& t : pair) f(t);
    }

    // The vertex regions the blend of slot `slot` reads until its present's fence signals.
    bool blend_reads(std::uint32_t slot, std::uint32_t region) const {
        return (between_regions_[slot] & (1u << region)) != 0;
    }
    void release_regions(std::uint32_t slot) { between_regions_[slot] = 0; }
    // Slot `slot`'s blend reads what the last replay read.
    void keep_replay_regions(std::uint32_t slot) { between_regions_[slot] = replay_regions_; }
    // A replay's regions, gathered as it goes.
    void clear_replay_regions() { replay_regions_ = 0; }
    void note_replay_region(std::uint32_t region) { replay_regions_ |= 1u << region; }

    // Bytes of a replay's scratch area that may be used; 0 the whole area. Tests shrink it.
    VkDeviceSize replay_scratch_limit() const { return replay_scratch_limit_; }
    void limit_replay_scratch(VkDeviceSize bytes) { replay_scratch_limit_ = bytes; }

private:
    std::uint32_t between_regions_[2] = {0, 0};
    bool trace_ = false;
    bool record_this_frame_ = false;
    // [0]: the pictures of the last two game frames; [1]: one blend target per in-between slot.
    std::array<std::array<TargetImage, 2>, 2> targets_;
    std::uint32_t newest_ = 0;
    bool picture_taken_ = false;
    bool pictures_ready_ = false;
    std::uint32_t replay_regions_ = 0;
    VkDeviceSize replay_scratch_limit_ = 0;
    std::shared_ptr<Interpolation> data_;
};

}  // namespace varnel::gpu
