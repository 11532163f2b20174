#pragma once
// The game profile's draw hook: every guest draw the renderer accepts passes the wishlist's scene
// gate and then the native-prompt replacement.

#include <vector>

namespace quorvex {
class GuestMemory;
}
namespace varnel::gpu {
struct DrawCall;
}

namespace varnel::tq {

// True when `replacements` holds the draws submitted instead of `draw`.
bool observe_draw(const gpu::DrawCall& draw, const quorvex::GuestMemory& memory,
                  std::vector<gpu::DrawCall>& replacements);

}  // namespace varnel::tq
