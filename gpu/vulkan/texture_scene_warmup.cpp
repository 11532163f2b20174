// Texture-pack warm-up: when the game enters a scene, the replacements drawn there before are
// decoded and uploaded at once, within a time and byte limit, so its first frames show them.
#include <chrono>
#include <iostream>

#include "gpu/texpack/texture_pack.h"
#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"
#include "profile/game_profile.h"

namespace varnel::gpu {

using Impl = VulkanRenderer::Impl;

namespace {

constexpr auto warmup_time = std::chrono::nanoseconds(500000000);
constexpr std::uint64_t warmup_bytes = 0x4000000;

bool warmup_disabled() {
    static const bool disabled = env_set("DISABLE_TEXTURE_WARMUP");
    return disabled;
}

}  // namespace

void Impl::prepare_texture_scene(const quorvex::GuestMemory& memory) {
    if (!texcache.loaded_pack_ || !game().scene_key ||
        texcache.last_scene_frame_ == frames_ring.frame_number())
        return;
    texcache.last_scene_frame_ = frames_ring.frame_number();
    if (warmup_disabled()) return;
    const std::uint64_t scene = game().scene_key(memory);
    if (scene == texcache.scene_key_) return;
    texcache.scene_key_ = scene;
    const std::vector<std::shared_ptr<Replacement>> images =
        texcache.loaded_pack_->enter_scene(scene);

    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + warmup_time;
    std::uint64_t uploaded = 0;
    std::size_t prepared = 0;
    for (const std::shared_ptr<Replacement>& r : images) {
        if (std::chrono::steady_clock::now() >= deadline || uploaded >= warmup_bytes) break;
        texcache.loaded_pack_->request(*r, true);
        if (!texcache.loaded_pack_->wait_decoded(*r, deadline)) {
            // Kept while its loader still works on it; the frame start drops it once decoded.
            texcache.waiting_replacements_.push_back(r);
            break;
        }
        const std::uint64_t size =
            r->state.load(std::memory_order_acquire) == DecodeState::decoded ? r->texels.size() : 0;
        if (size > warmup_bytes - uploaded) {
            texcache.loaded_pack_->discard_decoded(*r);
            break;
        }
        if (texcache.replacements_.descriptor(*r, *texcache.loaded_pack_,
                                              frames_ring.frame_number(), true) != VK_NULL_HANDLE) {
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
