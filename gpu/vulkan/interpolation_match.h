#pragma once
// Frame interpolation's matching: each recorded draw condensed into a DrawSummary, which draws
// take part, the pairing of two consecutive game frames' draws, the camera motion between them
// and whether the pair may be blended at all (else a cut with its reason). No Vulkan; main thread
// only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/vulkan/interpolation_matrices.h"

namespace varnel::gpu {
struct DrawCall;
}

namespace varnel::gpu::interpolation {

// One recorded draw as matching sees it. Matching reads only the fields up to `eligible` for most
// draws; aligned to a cache line, those never straddle two.
struct alignas(64) DrawSummary {
    std::uint32_t vertex_address = 0;
    std::uint32_t index_address = 0;  // 0 when the draw is not indexed
    std::uint32_t vertex_type = 0;
    std::uint32_t texture_address = 0;  // 0 when texturing is off
    std::uint32_t vertex_count = 0;
    std::uint8_t primitive = 0;
    std::uint32_t framebuffer = 0;
    bool complete = false;  // `hash` and `eye` are filled in
    std::uint64_t hash = 0;
    Vec3 eye = {};  // the world origin seen from the camera
    bool perspective = false;
    bool spatial = false;  // neither through mode nor clear mode
    bool skinned = false;  // the vertex type has skinning weights
    bool eligible = false;
    Matrix world = {};
    Matrix view = {};
    Matrix projection = {};
};

// The game's limits for blending a pair of frames.
struct CutThresholds {
    float few_draws = 0.5f;  // a cut when max(eligible older, newer) x this > matched
    float turn_degrees = 30;
    float move_units = 200;
    // After a blended pair the limits follow its motion: factor x previous + slack, clamped
    // between the base limit and the ceiling.
    float follow_factor = 1.5f;
    float turn_slack = 6;
    float move_slack = 60;
    float turn_ceiling = 75;
    float move_ceiling = 800;
    float own_motion_units = 120;  // largest distance a pair may move on its own; 0 no guard
    bool include_flat = false;     // orthographic 3D draws take part too
};

// The outcome of matching two frames.
struct Matching {
    // Per older draw: its partner in the newer frame, -1 none, -2 rejected by the motion guard.
    std::vector<std::int32_t> matches;
    std::uint32_t rejected = 0;
    std::uint32_t rejected_shared = 0;
    float kept_distance = 0;
    float rejected_distance = 0;
    std::uint32_t eligible_older = 0;
    std::uint32_t eligible_newer = 0;
    std::uint32_t matched = 0;  // pairs formed by key, before the motion guard
    bool has_camera = false;
    float camera_degrees = 0;
    float camera_units = 0;
    Matrix camera = identity_matrix;  // older eye space onto newer eye space
    const char* cut = nullptr;        // why the pair must not be blended; null when it may
    bool continued = false;           // accepted only because the limits followed the last pair
};

DrawSummary summarize(const DrawCall& draw);
// Marks the draws of one finished frame that take part: perspective ones (or, with
// `include_flat`, any 3D draw) drawn into the framebuffer the frame was shown from.
void mark_eligible(std::vector<DrawSummary>& summaries, std::uint32_t framebuffer,
                   bool include_flat);

class Matcher {
public:
    // The identity of a mesh: the same mesh drawn again from the same guest buffers has the same
    // key.
    struct Key {
        std::uint32_t vertex_address = 0;
        std::uint32_t index_address = 0;
        std::uint32_t vertex_type = 0;
        std::uint32_t texture_address = 0;
        std::uint32_t vertex_count = 0;
        std::uint8_t primitive = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    // One bucket of the open-addressing table; indices are -1 when unset, and a slot with
    // `newer_first` < 0 is empty.
    struct Slot {
        Key key;
        std::int32_t newer_first = -1;
        std::int32_t newer_last = -1;
        std::int32_t newer_next = -1;  // the next newer draw not yet given to an older one
        std::int32_t older_first = -1;
        std::int32_t older_last = -1;
    };

    Matcher();
    ~Matcher();
    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;

    // Valid until the next call.
    const Matching& match(const std::vector<DrawSummary>& older,
                          const std::vector<DrawSummary>& newer, const CutThresholds& thresholds);
    // The next pair is judged against the base limits.
    void forget_motion();

    static std::uint64_t hash_of(const DrawSummary& summary);
    static Vec3 eye_translation_of(const DrawSummary& summary);

private:
    struct Impl;
    static Key key_of(const DrawSummary& summary);
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::gpu::interpolation
