#pragma once
// The texture cache: guest textures by key, the display list's lookups, background decoding
// and uploads, the font image, and the texture pack with its replacements.

#include <utility>

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

class DeviceContext;
class FramebufferTargets;
class FrameRing;
class GpuResources;
class Presenter;

// Uploads go through the frame's command buffer unless SKRQ_SYNC_UPLOADS (or the perf
// alternation) asks for submit-and-wait; kept buffers unless SKRQ_NO_BUFFER_REUSE.
bool async_texture_uploads();
bool reuse_upload_buffers();

// The making, filling and freeing of GPU textures, which the renderer's resources do for the
// cache.
class TextureImages {
public:
    virtual GpuTexture create_image(std::uint32_t width, std::uint32_t height) = 0;
    virtual GpuTexture create(std::uint32_t width, std::uint32_t height,
                              const std::uint32_t* texels) = 0;
    virtual void upload(VkImage image, std::uint32_t width, std::uint32_t height,
                        const std::uint32_t* texels) = 0;
    virtual void destroy(GpuTexture& texture) = 0;

protected:
    ~TextureImages() = default;
};

// The rest of the renderer as the cache's routines see it: the device, the frame ring (the open
// frame, the slots whose fences retire textures), the samplers, and the texture images.
struct TextureParts {
    const DeviceContext& core;
    FrameRing& frames;
    const GpuResources& bufs;
    TextureImages& images;
};

class TextureCache {
public:
    using KeyFunction =
        std::function<std::uint64_t(const quorvex::GuestMemory&, const TextureState&)>;

    // Start-up: the replacement textures' pools and samplers; without them packs stay off.
    void start_replacements(const DeviceContext& core, VkDescriptorSetLayout layout);
    // Start-up: the white texture draws fall back to.
    void keep_white_texture(const GpuTexture& white) { white_texture_ = white; }
    // Start-up: the dumper of the game's own textures (SKRQ_TEXTURE_DUMP).
    void dump_into(const std::filesystem::path& folder) {
        dumper_ = std::make_unique<TextureDumper>(folder);
    }
    // Shutdown: `destroy` gets every cached texture, then the white one; the decoders stop.
    template <typename Destroy>
    void release_textures(Destroy&& destroy) {
        for (auto& [key, texture] : textures_) destroy(texture);
        textures_.clear();
    }
    template <typename Destroy>
    void release_white_and_decoders(Destroy&& destroy) {
        destroy(white_texture_);
        pending_textures_.clear();
        decode_pool_.reset();
    }
    // Shutdown: the replacements, the pack and the dumper.
    void release_pack() {
        replacements_.shutdown();
        loaded_pack_.reset();
        dumper_.reset();
    }

    // Sampling: sharp (nearest) or smooth filtering.
    bool sharp_textures() const { return sharp_textures_; }
    // The settings at start: filtering and whether a pack is wanted (applied at once when not).
    void start_with(bool sharp, bool pack) {
        sharp_textures_ = sharp;
        pack_wanted_ = pack;
        pack_applied_ = !pack;
    }

    // Ids: every use of a texture stamps it with the next id; ids up to the watermark belong to
    // textures that are gone. The generation counts removals (the list memo's validity).
    std::uint64_t issue_texture_id() { return ++next_texture_id_; }
    std::uint64_t next_texture_id() const { return next_texture_id_; }
    std::uint64_t texture_watermark() const { return texture_watermark_; }
    std::uint64_t texture_generation() const { return texture_generation_; }
    // Textures stamped before `id` count as gone (a test forgets them without evicting).
    void retire_ids_before(std::uint64_t id) { texture_watermark_ = id; }

    // The cached textures.
    const GpuTexture& white_texture() const { return white_texture_; }
    std::size_t texture_count() const { return textures_.size(); }
    // Stores `texture` under `key` (a bench's texture without GPU objects).
    void store(std::uint64_t key, const GpuTexture& texture) { textures_[key] = texture; }
    // Every cached texture goes to `destroy` and the display list's memo is stale.
    template <typename Destroy>
    void drop_textures(Destroy&& destroy) {
        release_textures(destroy);
        ++texture_generation_;
    }
    // Frame begin: the display list's lookups start over.
    void forget_list_textures() {
        list_textures_.clear();
        last_list_entry_ = nullptr;
    }

    // The cache's size (0: SKRQ_TEXTURE_CACHE_LIMIT), decode workers (0: from the hardware
    // threads), the content hash and synchronous decoding; tests and benches set them.
    void set_cache_limit(std::uint32_t limit) { cache_limit_ = limit; }
    void set_decode_workers(std::uint32_t workers) {
        decode_workers_ = workers;
        decode_pool_.reset();
    }
    void set_key_function(KeyFunction key_of) { key_of_ = std::move(key_of); }
    void decode_synchronously(bool on) { sync_decode_ = on; }

    // Background decoding: the textures waiting for their texels, and the workers.
    std::size_t pending_count() const { return pending_textures_.size(); }
    const DecodePool* decode_pool() const { return decode_pool_.get(); }
    // A texture whose texels `job` decodes on `pool`.
    void wait_for_decode(std::shared_ptr<DecodePool> pool, PendingTexture pending) {
        decode_pool_ = std::move(pool);
        pending_textures_.push_back(std::move(pending));
    }

    // The frame's upload command buffer is open, and the uploads recorded into it.
    bool upload_open() const { return upload_open_; }
    std::uint32_t upload_count() const { return upload_count_; }
    // Frame end: the upload command buffer was closed.
    void close_uploads() { upload_open_ = false; }

    // The font image patched into the game's font texture, and its cells.
    const std::vector<std::uint32_t>& font_image() const { return font_image_; }
    const std::bitset<132>& font_cells() const { return font_cells_; }
    // The game's font texture (with a font image loaded), and its texels with the image's cells
    // patched in.
    bool is_font_texture(const TextureState& s) const;
    void patch_font_cells(std::vector<std::uint32_t>& texels) const;
    void use_font(std::vector<std::uint32_t> image, const std::bitset<132>& cells) {
        font_image_ = std::move(image);
        font_cells_ = cells;
    }

    // The texture pack: wanted, held while it is being updated, to be reopened; applied at the
    // next frame boundary.
    bool pack_wanted() const { return pack_wanted_; }
    bool pack_applied() const { return pack_applied_; }
    bool pack_on_hold() const { return pack_on_hold_; }
    bool pack_reload() const { return pack_reload_; }
    void want_pack(bool on) { pack_wanted_ = on; }
    // Start-up: wanted or not, applied as the opposite of what will apply so that the first
    // application acts.
    void want_pack_at_start(bool on) {
        pack_wanted_ = on;
        pack_applied_ = !(on && !pack_on_hold_);
    }
    void hold_pack(bool hold) { pack_on_hold_ = hold; }
    void reload_pack() { pack_reload_ = true; }
    // The pack's state as applied (a test stands in for a frame boundary).
    void note_applied(bool applied, std::string label) {
        pack_applied_ = applied;
        pack_label_ = std::move(label);
    }
    void note_reloaded() { pack_reload_ = false; }
    void note_applied(bool applied) { pack_applied_ = applied; }
    const std::string& pack_label() const { return pack_label_; }
    TexturePack* loaded_pack() const { return loaded_pack_.get(); }
    // A pack opened elsewhere (a test) or none.
    void use_pack(std::unique_ptr<TexturePack> pack) { loaded_pack_ = std::move(pack); }
    // The scene the pack was told of last.
    std::uint64_t scene_key() const { return scene_key_; }
    void enter_scene(std::uint64_t key) { scene_key_ = key; }
    std::uint64_t last_scene_frame() const { return last_scene_frame_; }
    // The replacements a scene warm-up could not decode in time.
    const std::vector<std::shared_ptr<Replacement>>& waiting_replacements() const {
        return waiting_replacements_;
    }
    void wait_for_replacement(std::shared_ptr<Replacement> r) {
        waiting_replacements_.push_back(std::move(r));
    }
    // The replacements' GPU images (a part of their own).
    ReplacementTextures& replacements() { return replacements_; }
    const ReplacementTextures& replacements() const { return replacements_; }
    const TextureDumper* dumper() const { return dumper_.get(); }

    // A draw's texture: the display list's memo, then the content key, then a new texture
    // (decoded now, or by the workers when a frame is open and uploads are asynchronous).
    GpuTexture& texture_for(TextureParts parts, const quorvex::GuestMemory& memory,
                            const DrawCall& draw);
    // The descriptor a draw binds: the replacement's when it is resident, else the texture's.
    VkDescriptorSet descriptor(TextureParts parts, const quorvex::GuestMemory& memory,
                               const DrawCall& draw);
    VkSampler sampler(const GpuResources& bufs) const;
    // Sharp or smooth filtering for the cached textures and the replacements (the device idle).
    void set_sharp(const DeviceContext& core, const GpuResources& bufs, bool sharp);
    // The texture filter asked for while a frame was open, set at the next frame's start.
    std::optional<bool> wanted_sharp() const { return sharp_wanted_; }
    void want_sharp(std::optional<bool> sharp) { sharp_wanted_ = sharp; }
    // Frame end: the textures the workers decoded are uploaded (black where decoding failed).
    void finish_pending(TextureParts parts);
    // The command buffers of one submission of `cmd`: for the open frame's commands the pending
    // textures are finished and the frame's texture uploads, when any were recorded, go first.
    std::uint32_t frame_batch(DeviceContext& core, TextureParts parts, VkCommandBuffer cmd,
                              std::array<VkCommandBuffer, 2>& out);

    // The pack's switches carried out at a frame boundary or at start-up: every texture goes,
    // the pack is reopened from its folder and its font image loaded again.
    void apply_pack(TextureParts parts);
    // Frame begin: the warm-up's replacements that have finished decoding are let go; how many.
    std::size_t prune_waiting_replacements();
    // Every 60 frames under the texture-pack trace: the draws replaced and the images resident.
    void report_replaced_draws(std::uint64_t frame_number);
    // A scene change seen by the game's profile warms the pack's replacements for it.
    void prepare_scene(TextureParts parts, const quorvex::GuestMemory& memory);

    // The frame's upload command buffer: opened by the first upload of a frame (true when it
    // was opened now), counted per upload, and the kept command buffer of synchronous uploads.
    bool open_uploads() { return !std::exchange(upload_open_, true); }
    void count_upload() { ++upload_count_; }
    void restart_uploads() {
        upload_open_ = false;
        upload_count_ = 0;
    }
    VkCommandBuffer& sync_upload_command() { return sync_upload_cmd_; }

private:
    void touch(GpuTexture& texture, const quorvex::GuestMemory& memory, const DrawCall& draw);
    void evict(FrameRing& frames);

    bool sharp_textures_ = false;
    std::uint64_t texture_watermark_ = 0;
    GpuTexture white_texture_;
    std::map<std::uint64_t, GpuTexture> textures_;
    std::uint64_t next_texture_id_ = 0;
    std::uint64_t texture_generation_ = 0;
    std::vector<std::uint32_t> font_image_;
    std::bitset<132> font_cells_;
    std::uint64_t scene_key_ = 0;
    std::uint64_t last_scene_frame_ = ~0ull;
    bool pack_wanted_ = false;
    bool pack_applied_ = false;
    bool pack_on_hold_ = false;
    bool pack_reload_ = false;
    std::filesystem::path pack_folder_;
    std::uint8_t pack_source_ = 0;  // 0 default folder, 1 setting, 2 environment
    std::string pack_label_;
    std::unique_ptr<TexturePack> loaded_pack_;
    std::vector<std::shared_ptr<Replacement>> waiting_replacements_;
    std::unique_ptr<TextureDumper> dumper_;  // SKRQ_TEXTURE_DUMP
    ReplacementTextures replacements_;
    std::uint64_t replaced_draws_ = 0;
    std::map<TextureKeyInput, ListTexture> list_textures_;
    TextureKeyInput last_list_key_;
    ListTexture* last_list_entry_ = nullptr;
    std::uint32_t cache_limit_ = 0;
    std::uint32_t decode_workers_ = 0;
    KeyFunction key_of_;
    std::vector<PendingTexture> pending_textures_;
    std::shared_ptr<DecodePool> decode_pool_;
    std::set<std::uint64_t> white_keys_;
    VkCommandBuffer sync_upload_cmd_ = VK_NULL_HANDLE;
    bool upload_open_ = false;
    std::uint32_t upload_count_ = 0;
    bool sync_decode_ = false;
    std::vector<std::uint32_t> scratch_texels_;
    std::optional<bool> sharp_wanted_;
};

// The texture filter of every texture and sampled target: while a frame is open the change waits
// for the next frame's start (resources.cpp).
void set_sharp_textures(TextureCache& texcache, const FramebufferTargets& fbs,
                        const DeviceContext& core, const GpuResources& bufs,
                        const FrameRing& frames_ring, bool sharp);
// Frees what frame slot `slot_index`'s uploads held once its fence has signalled: the open slot's
// staging, upload list and CPU frame start over, its retired buffers go, and its retired textures
// too once no in-between present (nor, mid-frame, the other slot) may still draw with them
// (texture_uploads.cpp).
void release_frame_uploads(TextureCache& texcache, TextureParts parts, FramebufferTargets& fbs,
                           const Presenter& present_state, std::uint32_t slot_index);

}  // namespace varnel::gpu
