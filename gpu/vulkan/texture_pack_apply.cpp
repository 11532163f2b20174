// Switching texture packs on, off and over at a frame boundary: every texture on the GPU goes,
// the pack is reopened from its folder, and the pack's font image is loaded again.
#include <iostream>
#include <system_error>

#include "profile/game_profile.h"
#include "settings/data_folder.h"
#include "settings/settings.h"
#include "gpu/texpack/texture_pack.h"
#include "gpu/texpack/texture_pack_check.h"
#include "gpu/texpack/texture_pack_key.h"
#include "gpu/vulkan/renderer_impl.h"
#include "gpu/vulkan/texture_pack_control.h"
#include "gpu/vulkan/texture_pack_font.h"

namespace varnel::gpu {

namespace fs = std::filesystem;

using Impl = VulkanRenderer::Impl;

void Impl::apply_texture_pack() {
    const bool effective = pack_wanted && !pack_on_hold;
    if (effective == pack_applied && !pack_reload) return;
    pack_applied = effective;
    pack_reload = false;

    if (device) {
        vkDeviceWaitIdle(device);
        replacements.clear();
        for (FrameSlot& s : slots) {
            for (Texture& t : s.retired_textures) destroy_texture(t);
            s.retired_textures.clear();
        }
        for (auto& [id, texture] : textures) destroy_texture(texture);
    } else {
        replacements.clear();
    }
    textures.clear();

    // Every texture id issued so far is gone.
    texture_watermark = next_texture_id;
    ++texture_generation;
    list_textures.clear();
    last_list_key = {};
    last_list_entry = nullptr;

    // The pack's destructor saves its scene cache and joins its loaders.
    waiting_replacements.clear();
    loaded_pack.reset();
    scene_key = 0;
    last_scene_frame = ~0ull;
    font_image.clear();
    font_cells.reset();
    pack_label.clear();

    if (!pack_on_hold && font_pack_source())
        load_pack_font(font_pack_source()(), font_image, font_cells);

    if (!effective) {
        pack_label = pack_on_hold ? "Updating" : "Off";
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
    pack_folder = location.folder;
    pack_source = static_cast<std::uint8_t>(location.source);
    std::string error;
    loaded_pack = TexturePack::open(pack_folder, id, error);
    if (loaded_pack) {
        const std::uint64_t count = loaded_pack->entry_count();
        pack_label = std::to_string(count) + " textures";
        if (game().scene_key && !data.empty())
            loaded_pack->set_scene_cache(data / "texture-scene-cache");
        std::cout << "[texpack] " << count << " textures from " << pack_folder.string()
                  << std::endl;
        return;
    }
    std::error_code ec;
    if (fs::is_directory(pack_folder, ec))
        pack_label = "Not loaded: " + error;
    else if (pack_source != 0)
        pack_label = "Folder missing: " + install::path_to_utf8(pack_folder);
    else
        pack_label = "Not installed";
    std::cout << "[texpack] " << error << std::endl;
}

std::size_t Impl::prune_waiting_replacements() {
    std::size_t dropped = 0;
    std::erase_if(waiting_replacements, [&](const std::shared_ptr<Replacement>& r) {
        if (r->state.load(std::memory_order_acquire) == DecodeState::queued) return false;
        // Texels decoded but never uploaded go back to the pack's budget.
        if (loaded_pack) loaded_pack->discard_decoded(*r);
        ++dropped;
        return true;
    });
    return dropped;
}

void Impl::report_replaced_draws() {
    // Frame 0 closes no 60 frames.
    if (!texture_pack_trace() || !loaded_pack || frame_number == 0 || frame_number % 60 != 0)
        return;
    std::cout << "[texpack] frame " << frame_number << ": " << replaced_draws
              << " draws replaced in 60 frames, " << replacements.resident_count()
              << " images on the GPU (" << (replacements.resident_bytes() >> 20) << " MB)"
              << std::endl;
    replaced_draws = 0;
}

}  // namespace varnel::gpu
