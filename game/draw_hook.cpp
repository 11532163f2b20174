/*
 * Passes each draw to the wishlist's scene check first, then returns whether the native-prompt
 * code filled `replacements` for it.
 */
#include "game/draw_hook.h"

#include "game/native_prompts.h"
#include "game/wishlist_overlay.h"

namespace varnel::tq {

bool observe_draw(const gpu::DrawCall& draw, const quorvex::GuestMemory& memory,
                  std::vector<gpu::DrawCall>& replacements) {
    wishlist::observe_scene(draw, memory);
    return controller_prompts::transform_native(draw, memory, replacements);
}

}  // namespace varnel::tq
