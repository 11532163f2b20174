// Texture-pack warm-up: when the game enters a scene, the replacements drawn there before are
// decoded and uploaded at once, within a time and byte limit, so its first frames show them.
#include <chrono>
#include <iostream>

#include "gpu/texpack/texture_pack.h"
#include "gpu/vulkan/frame_ring.h"
#include "gpu/vulkan/texture_cache.h"
#include "profile/env.h"
#include "profile/game_profile.h"

namespace varnel::gpu {

namespace {

constexpr auto warmup_time = std::chrono::nanoseconds(500000000);
constexpr std::uint64_t warmup_bytes = 0x4000000;

bool warmup_disabled() {
    static const bool disabled = env_set("DISABLE_TEXTURE_WARMUP");
    return disabled;
}

}  // namespace

void TextureCache::prepare_scene(TextureParts parts, const quorvex::GuestMemory& memory) {
    if (!loaded_pack_ || !game().scene_key || last_scene_frame_ == parts.frames.frame_number())
        return;
    last_scene_frame_ = parts.frames.frame_number();
    if (warmup_disabled()) return;
    const std::uint64_t scene = game().scene_key(memory);
    if (scene == scene_key_) return;
    scene_key_ = scene;
    const std::vector<std::shared_ptr<Replacement>> images = loaded_pack_->enter_scene(scene);

    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + warmup_time;
    std::uint64_t uploaded = 0;
    std::size_t prepared = 0;
    for (const std::shared_ptr<Replacement>& r : images) {
        if (std::chrono::steady_clock::now() >= deadline || uploaded >= warmup_bytes) break;
        loaded_pack_->request(*r, true);
        if (!loaded_pack_->wait_decoded(*r, deadline)) {
            // Kept while its loader still works on it; the frame start drops it once decoded.
            waiting_replacements_.push_back(r);
            break;
        }
        const std::uint64_t size =
            r->state.load(std::memory_order_acquire) == DecodeState::decoded ? r->texels.size() : 0;
        if (size > warmup_bytes - uploaded) {
            loaded_pack_->discard_decoded(*r);
            break;
        }
        if (replacements_.descriptor(*r, *loaded_pack_, parts.frames.frame_number(), true) !=
            VK_NULL_HANDLE) {
            ++prepared;
            uploaded += size;
        }
    }
    if (images.empty()) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::cout << "[texpack-warmup] scene=" << scene << " prepared=" << prepared << "/"
              << images.size() << " upload-MiB=" << (uploaded >> 20)
              << " elapsed-ms=" << elapsed.count() << std::endl;
}

}  // namespace varnel::gpu
