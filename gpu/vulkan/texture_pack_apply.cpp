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
    const bool effective = texcache.pack_wanted && !texcache.pack_on_hold;
    if (effective == texcache.pack_applied && !texcache.pack_reload) return;
    texcache.pack_applied = effective;
    texcache.pack_reload = false;

    if (core.device()) {
        vkDeviceWaitIdle(core.device());
        texcache.replacements.clear();
        for (FrameSlot& s : frames_ring.slots()) {
            for (Texture& t : s.retired_textures) destroy_texture(t);
            s.retired_textures.clear();
        }
        for (auto& [id, texture] : texcache.textures) destroy_texture(texture);
    } else {
        texcache.replacements.clear();
    }
    texcache.textures.clear();

    // Every texture id issued so far is gone.
    texcache.texture_watermark = texcache.next_texture_id;
    ++texcache.texture_generation;
    texcache.list_textures.clear();
    texcache.last_list_key = {};
    texcache.last_list_entry = nullptr;

    // The pack's destructor saves its scene cache and joins its loaders.
    texcache.waiting_replacements.clear();
    texcache.loaded_pack.reset();
    texcache.scene_key = 0;
    texcache.last_scene_frame = ~0ull;
    texcache.font_image.clear();
    texcache.font_cells.reset();
    texcache.pack_label.clear();

    if (!texcache.pack_on_hold && font_pack_source())
        load_pack_font(font_pack_source()(), texcache.font_image, texcache.font_cells);

    if (!effective) {
        texcache.pack_label = texcache.pack_on_hold ? "Updating" : "Off";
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
    texcache.pack_folder = location.folder;
    texcache.pack_source = static_cast<std::uint8_t>(location.source);
    std::string error;
    texcache.loaded_pack = TexturePack::open(texcache.pack_folder, id, error);
    if (texcache.loaded_pack) {
        const std::uint64_t count = texcache.loaded_pack->entry_count();
        texcache.pack_label = std::to_string(count) + " textures";
        if (game().scene_key && !data.empty())
            texcache.loaded_pack->set_scene_cache(data / "texture-scene-cache");
        std::cout << "[texpack] " << count << " textures from " << texcache.pack_folder.string()
                  << std::endl;
        return;
    }
    std::error_code ec;
    if (fs::is_directory(texcache.pack_folder, ec))
        texcache.pack_label = "Not loaded: " + error;
    else if (texcache.pack_source != 0)
        texcache.pack_label = "Folder missing: " + install::path_to_utf8(texcache.pack_folder);
    else
        texcache.pack_label = "Not installed";
    std::cout << "[texpack] " << error << std::endl;
}

std::size_t Impl::prune_waiting_replacements() {
    std::size_t dropped = 0;
    std::erase_if(texcache.waiting_replacements, [&](const std::shared_ptr<Replacement>& r) {
        if (r->state.load(std::memory_order_acquire) == DecodeState::queued) return false;
        // Texels decoded but never uploaded go back to the pack's budget.
        if (texcache.loaded_pack) texcache.loaded_pack->discard_decoded(*r);
        ++dropped;
        return true;
    });
    return dropped;
}

void Impl::report_replaced_draws() {
    // Frame 0 closes no 60 frames.
    if (!texture_pack_trace() || !texcache.loaded_pack || frames_ring.frame_number() == 0 ||
        frames_ring.frame_number() % 60 != 0)
        return;
    std::cout << "[texpack] frame " << frames_ring.frame_number() << ": " << texcache.replaced_draws
              << " draws replaced in 60 frames, " << texcache.replacements.resident_count()
              << " images on the GPU (" << (texcache.replacements.resident_bytes() >> 20) << " MB)"
              << std::endl;
    texcache.replaced_draws = 0;
}

}  // namespace varnel::gpu
