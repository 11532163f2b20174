#pragma once
// The texture cache: guest textures by key, the display list's lookups, background decoding
// and uploads, the font image, and the texture pack with its replacements.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

class DeviceContext;

struct TextureCache {
    bool sharp_textures = false;
    std::uint64_t texture_watermark = 0;
    GpuTexture white_texture;
    std::map<std::uint64_t, GpuTexture> textures;
    std::uint64_t next_texture_id = 0;
    std::uint64_t texture_generation = 0;
    std::vector<std::uint32_t> font_image;
    std::bitset<132> font_cells;
    std::uint64_t scene_key = 0;
    std::uint64_t last_scene_frame = ~0ull;
    bool pack_wanted = false;
    bool pack_applied = false;
    bool pack_on_hold = false;
    bool pack_reload = false;
    std::filesystem::path pack_folder;
    std::uint8_t pack_source = 0;  // 0 default folder, 1 setting, 2 environment
    std::string pack_label;
    std::unique_ptr<TexturePack> loaded_pack;
    std::vector<std::shared_ptr<Replacement>> waiting_replacements;
    std::unique_ptr<TextureDumper> dumper;  // SKRQ_TEXTURE_DUMP
    ReplacementTextures replacements;
    std::uint64_t replaced_draws = 0;
    std::map<TextureKeyInput, ListTexture> list_textures;
    TextureKeyInput last_list_key;
    ListTexture* last_list_entry = nullptr;
    // GpuTexture cache size (0: SKRQ_TEXTURE_CACHE_LIMIT), decode workers (0: from the hardware
    // threads) and the content hash; tests set them.
    std::uint32_t cache_limit = 0;
    std::uint32_t decode_workers = 0;
    std::function<std::uint64_t(const quorvex::GuestMemory&, const TextureState&)> key_of;
    std::vector<PendingTexture> pending_textures;
    std::shared_ptr<DecodePool> decode_pool;
    std::set<std::uint64_t> white_keys;
    VkCommandBuffer sync_upload_cmd = VK_NULL_HANDLE;
    bool upload_open = false;
    std::uint32_t upload_count = 0;
    bool sync_decode = false;
    std::vector<std::uint32_t> scratch_texels;

    // Start-up: the replacement textures' pools and samplers; without them packs stay off.
    void start_replacements(const DeviceContext& core, VkDescriptorSetLayout layout);
};

}  // namespace varnel::gpu
