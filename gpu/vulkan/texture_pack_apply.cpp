// Switching texture packs on, off and over at a frame boundary: every texture on the GPU goes,
// the pack is reopened from its folder, and the pack's font image is loaded again.
#include <iostream>
#include <system_error>

#include "gpu/texpack/texture_pack.h"
#include "gpu/texpack/texture_pack_check.h"
#include "gpu/texpack/texture_pack_key.h"
#include "gpu/vulkan/device_context.h"
#include "gpu/vulkan/frame_ring.h"
#include "gpu/vulkan/texture_cache.h"
#include "gpu/vulkan/texture_pack_control.h"
#include "gpu/vulkan/texture_pack_font.h"
#include "profile/game_profile.h"
#include "settings/data_folder.h"
#include "settings/settings.h"

namespace varnel::gpu {

namespace fs = std::filesystem;

void TextureCache::apply_pack(TextureParts parts) {
    const bool effective = pack_wanted_ && !pack_on_hold_;
    if (effective == pack_applied_ && !pack_reload_) return;
    pack_applied_ = effective;
    pack_reload_ = false;

    if (parts.core.device()) {
        vkDeviceWaitIdle(parts.core.device());
        replacements_.clear();
        for (FrameSlot& s : parts.frames.slots()) {
            for (GpuTexture& t : s.retired_textures) parts.images.destroy(t);
            s.retired_textures.clear();
        }
        for (auto& [id, texture] : textures_) parts.images.destroy(texture);
    } else {
        replacements_.clear();
    }
    textures_.clear();

    // Every texture id issued so far is gone.
    texture_watermark_ = next_texture_id_;
    ++texture_generation_;
    list_textures_.clear();
    last_list_key_ = {};
    last_list_entry_ = nullptr;

    // The pack's destructor saves its scene cache and joins its loaders.
    waiting_replacements_.clear();
    loaded_pack_.reset();
    scene_key_ = 0;
    last_scene_frame_ = ~0ull;
    font_image_.clear();
    font_cells_.reset();
    pack_label_.clear();

    if (!pack_on_hold_ && font_pack_source())
        load_pack_font(font_pack_source()(), font_image_, font_cells_);

    if (!effective) {
        pack_label_ = pack_on_hold_ ? "Updating" : "Off";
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
    pack_folder_ = location.folder;
    pack_source_ = static_cast<std::uint8_t>(location.source);
    std::string error;
    loaded_pack_ = TexturePack::open(pack_folder_, id, error);
    if (loaded_pack_) {
        const std::uint64_t count = loaded_pack_->entry_count();
        pack_label_ = std::to_string(count) + " textures";
        if (game().scene_key && !data.empty())
            loaded_pack_->set_scene_cache(data / "texture-scene-cache");
        std::cout << "[texpack] " << count << " textures from " << pack_folder_.string()
                  << std::endl;
        return;
    }
    std::error_code ec;
    if (fs::is_directory(pack_folder_, ec))
        pack_label_ = "Not loaded: " + error;
    else if (pack_source_ != 0)
        pack_label_ = "Folder missing: " + install::path_to_utf8(pack_folder_);
    else
        pack_label_ = "Not installed";
    std::cout << "[texpack] " << error << std::endl;
}

std::size_t TextureCache::prune_waiting_replacements() {
    std::size_t dropped = 0;
    std::erase_if(waiting_replacements_, [&](const std::shared_ptr<Replacement>& r) {
        if (r->state.load(std::memory_order_acquire) == DecodeState::queued) return false;
        // Texels decoded but never uploaded go back to the pack's budget.
        if (loaded_pack_) loaded_pack_->discard_decoded(*r);
        ++dropped;
        return true;
    });
    return dropped;
}

void TextureCache::report_replaced_draws(std::uint64_t frame_number) {
    // Frame 0 closes no 60 frames.
    if (!texture_pack_trace() || !loaded_pack_ || frame_number == 0 || frame_number % 60 != 0)
        return;
    std::cout << "[texpack] frame " << frame_number << ": " << replaced_draws_
              << " draws replaced in 60 frames, " << replacements_.resident_count()
              << " images on the GPU (" << (replacements_.resident_bytes() >> 20) << " MB)"
              << std::endl;
    replaced_draws_ = 0;
}

}  // namespace varnel::gpu
