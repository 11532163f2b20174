#pragma once
// The replacement images of the texture pack that are resident on the GPU, with their count and
// GPU bytes (mip levels included), which the texture-pack status shows.

#include <cstdint>
#include <unordered_map>

namespace varnel::gpu {

struct Replacement;

class ReplacementTextures {
public:
    // Upload and eviction keep the totals; a replacement made resident again replaces its size.
    void note_resident(const Replacement* replacement, std::uint64_t bytes);
    void note_evicted(const Replacement* replacement);
    void clear();

    std::uint64_t resident_count() const { return resident_.size(); }
    std::uint64_t resident_bytes() const { return bytes_; }

private:
    std::unordered_map<const Replacement*, std::uint64_t> resident_;
    std::uint64_t bytes_ = 0;
};

}  // namespace varnel::gpu
