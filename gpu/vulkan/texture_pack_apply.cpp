// Switching texture packs on, off and over at a frame boundary: every texture on the GPU goes,
// the pack is reopened from its folder, and the pack's font image is loaded again.
#include <iostream>
#include <system_error>

#include "gpu/texpack/texture_pack.h"
#include "gpu/texpack/texture_pack_check.h"
#include "gpu/texpack/texture_pack_key.h"
#include "gpu/vulkan/renderer_impl.h"
#include "gpu/vulkan/texture_pack_control.h"
#include "gpu/vulkan/texture_pack_font.h"
#include "profile/game_profile.h"
#include "settings/data_folder.h"
#include "settings/settings.h"

namespace varnel::gpu {

namespace fs = std::filesystem;

using Impl = VulkanRenderer::Impl;

void Impl::apply_texture_pack() {
    const bool effective = texcache.pack_wanted_ && !texcache.pack_on_hold_;
    if (effective == texcache.pack_applied_ && !texcache.pack_reload_) return;
    texcache.pack_applied_ = effective;
    texcache.pack_reload_ = false;

    if (core.device()) {
        vkDeviceWaitIdle(core.device());
        texcache.replacements_.clear();
        for (FrameSlot& s : frames_ring.slots()) {
            for (Texture& t : s.retired_textures) destroy_texture(t);
            s.retired_textures.clear();
        }
        for (auto& [id, texture] : texcache.textures_) destroy_texture(texture);
    } else {
        texcache.replacements_.clear();
    }
    texcache.textures_.clear();

    // Every texture id issued so far is gone.
    texcache.texture_watermark_ = texcache.next_texture_id_;
    ++texcache.texture_generation_;
    texcache.list_textures_.clear();
    texcache.last_list_key_ = {};
    texcache.last_list_entry_ = nullptr;

    // The pack's destructor saves its scene cache and joins its loaders.
    texcache.waiting_replacements_.clear();
    texcache.loaded_pack_.reset();
    texcache.scene_key_ = 0;
    texcache.last_scene_frame_ = ~0ull;
    texcache.font_image_.clear();
    texcache.font_cells_.reset();
    texcache.pack_label_.clear();

    if (!texcache.pack_on_hold_ && font_pack_source())
        load_pack_font(font_pack_source()(), texcache.font_image_, texcache.font_cells_);

    if (!effective) {
        texcache.pack_label_ = texcache.pack_on_hold_ ? "Updating" : "Off";
        return;
    }
    fs::path root;
    fs::path data;
    try {
        data = install::user_data_directory();
        root = data / "textures";
    } catch (const std::exception&) {
        // Without a data folder only the environment or the folder setting can name the pack.
    }
    const char* id = game().game_id ? game().game_id : "";
    const TexturePackLocation location =
        texture_pack_location(root, id, settings::current().texture_pack_folder);
    texcache.pack_folder_ = location.folder;
    texcache.pack_source_ = static_cast<std::uint8_t>(location.source);
    std::string error;
    texcache.loaded_pack_ = TexturePack::open(texcache.pack_folder_, id, error);
    if (texcache.loaded_pack_) {
        const std::uint64_t count = texcache.loaded_pack_->entry_count();
        texcache.pack_label_ = std::to_string(count) + " textures";
        if (game().scene_key && !data.empty())
            texcache.loaded_pack_->set_scene_cache(data / "texture-scene-cache");
        std::cout << "[texpack] " << count << " textures from " << texcache.pack_folder_.string()
                  << std::endl;
        return;
    }
    std::error_code ec;
    if (fs::is_directory(texcache.pack_folder_, ec))
        texcache.pack_label_ = "Not loaded: " + error;
    else if (texcache.pack_source_ != 0)
        texcache.pack_label_ = "Folder missing: " + install::path_to_utf8(texcache.pack_folder_);
    else
        texcache.pack_label_ = "Not installed";
    std::cout << "[texpack] " << error << std::endl;
}

std::size_t Impl::prune_waiting_replacements() {
    std::size_t dropped = 0;
    std::erase_if(texcache.waiting_replacements_, [&](const std::shared_ptr<Replacement>& r) {
        if (r->state.load(std::memory_order_acquire) == DecodeState::queued) return false;
        // Texels decoded but never uploaded go back to the pack's budget.
        if (texcache.loaded_pack_) texcache.loaded_pack_->discard_decoded(*r);
        ++dropped;
        return true;
    });
    return dropped;
}

void Impl::report_replaced_draws() {
    // Frame 0 closes no 60 frames.
    if (!texture_pack_trace() || !texcache.loaded_pack_ || frames_ring.frame_number() == 0 ||
        frames_ring.frame_number() % 60 != 0)
        return;
    std::cout << "[texpack] frame " << frames_ring.frame_number() << ": "
              << texcache.replaced_draws_ << " draws replaced in 60 frames, "
              << texcache.replacements_.resident_count() << " images on the GPU ("
              << (texcache.replacements_.resident_bytes() >> 20) << " MB)" << std::endl;
    texcache.replaced_draws_ = 0;
}

}  // namespace varnel::gpu
