// The texture cache: a draw's texture state to a GPU texture, keyed by content, with a memo and a
// per-display-list map in front of the content hash, least-recently-used eviction, background
// decoding and the game's font texture patched from the font image.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <thread>

#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/renderer_impl.h"
#include "gpu/vulkan/texture_decode_pool.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

constexpr std::uint32_t font_address = 0x040CC000;
constexpr std::uint32_t font_cell_width = 20, font_cell_height = 22, font_cells_per_row = 12;

// The height a texture pack looks a 512-high texture up under: through-mode draws use only the
// rows their vertices reach.
std::uint16_t hashed_height(const DrawCall& draw) {
    if (draw.texture.height != 512) return 0;
    if (!draw.through) return 512;
    float used = 0;
    for (const Vertex& v : draw.vertices) used = std::max(used, v.v);
    const int rows = int(std::clamp(used, 0.0f, 512.0f));
    return rows == 0 ? 0 : std::uint16_t(std::max(rows, 272));
}

TextureDescription pack_description(const TextureState& s) {
    return {s.address,
            s.buffer_width,
            s.width,
            s.height,
            s.format,
            s.clut_address,
            s.clut_format,
            s.clut_mode,
            s.clut_loaded_bytes,
            s.clut_max_loaded_bytes};
}

std::shared_ptr<Replacement> find_in_pack(TexturePack& pack, const quorvex::GuestMemory& memory,
                                          const TextureState& s, std::uint16_t rows) {
    return pack.find(memory, pack_description(s), rows);
}

void trace_white(const quorvex::GuestMemory& memory, const TextureState& s) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "[white-texture] addr=0x%x buffer_width=%u size=%ux%u format=%u swizzled=%d "
                  "clut=0x%x clut_format=%x in_memory=%d\n",
                  s.address, s.buffer_width, unsigned(s.width), unsigned(s.height),
                  unsigned(s.format), s.swizzled ? 1 : 0, s.clut_address, s.clut_format,
                  memory.contains(s.address, 1) ? 1 : 0);
    std::cerr << line << std::flush;
}

}  // namespace

bool TextureCache::is_font_texture(const TextureState& s) const {
    return !font_image_.empty() && (s.address & 0x0FFFFFFF) == font_address && s.width == 256 &&
           s.height == 256 && s.format == 4;
}

void TextureCache::patch_font_cells(std::vector<std::uint32_t>& texels) const {
    if (texels.size() < 65536 || font_image_.size() < 65536) return;
    for (std::size_t i = 0; i < font_cells_.size(); ++i) {
        if (!font_cells_.test(i)) continue;
        const std::size_t x0 = font_cell_width * (i % font_cells_per_row);
        const std::size_t y0 = font_cell_height * (i / font_cells_per_row);
        for (std::size_t y = y0; y < y0 + font_cell_height && y < 256; ++y)
            for (std::size_t x = x0; x < x0 + font_cell_width && x < 256; ++x)
                texels[y * 256 + x] = font_image_[y * 256 + x];
    }
}

VkSampler Impl::texture_sampler() const { return bufs.repeat_sampler(texcache.sharp_textures_); }

void Impl::touch_texture(Texture& texture, const quorvex::GuestMemory& memory,
                         const DrawCall& draw) {
    texture.id = ++texcache.next_texture_id_;
    if (!texcache.loaded_pack_ || draw.texture.height != 512 || texture.hashed_height >= 512)
        return;
    // A 512-high texture is looked up under the rows its draws reach; a draw that reaches
    // further than before (or a perspective draw, which may reach any row) looks it up again.
    std::uint16_t rows = texture.hashed_height;
    if (!draw.through) {
        rows = 512;
    } else {
        const std::uint16_t used = hashed_height(draw);
        if (rows == 0 && used > 0)
            rows = used;
        else if (rows > 0 && used > rows)
            rows = 512;
    }
    if (rows == texture.hashed_height) return;
    texture.hashed_height = rows;
    texture.replacement = find_in_pack(*texcache.loaded_pack_, memory, draw.texture, rows);
    texture.pack = texture.replacement ? texcache.loaded_pack_.get() : nullptr;
}

void Impl::evict_texture() {
    auto oldest = texcache.textures_.begin();
    for (auto it = texcache.textures_.begin(); it != texcache.textures_.end(); ++it)
        if (it->second.id < oldest->second.id) oldest = it;
    if (oldest == texcache.textures_.end()) return;
    texcache.texture_watermark_ = std::max(texcache.texture_watermark_, oldest->second.id);
    // The open frame may still sample it, synchronous uploads or not: it goes when this slot's
    // fence has passed.
    frames_ring.current().retired_textures.push_back(oldest->second);
    texcache.textures_.erase(oldest);
    ++texcache.texture_generation_;
}

Impl::Texture& Impl::texture_for(const quorvex::GuestMemory& memory, const DrawCall& draw) {
    const TextureState& s = draw.texture;
    const TextureKeyInput input{
        s.address,      s.buffer_width, std::uint32_t(s.width) << 16 | s.height, s.format,
        s.clut_address, s.clut_format,  std::uint8_t(s.swizzled ? 1 : 0)};
    static const bool no_lookup = env_set("NO_LOOKUP_CACHE");
    const bool lookup = !no_lookup && !perf::alternate_off(perf::NewPath::lookup);
    ListTexture* entry = nullptr;
    if (lookup && texcache.last_list_entry_ && texcache.last_list_key_ == input) {
        entry = texcache.last_list_entry_;
        if (entry->texture && entry->generation == texcache.texture_generation_) {
            touch_texture(*entry->texture, memory, draw);
            return *entry->texture;
        }
    }
    if (!entry) {
        auto [it, inserted] = texcache.list_textures_.try_emplace(input);
        if (inserted)
            it->second.key =
                texcache.key_of_ ? texcache.key_of_(memory, s) : texture_key(memory, s);
        entry = &it->second;
        texcache.last_list_key_ = input;
        texcache.last_list_entry_ = entry;
        if (lookup && entry->texture && entry->generation == texcache.texture_generation_) {
            touch_texture(*entry->texture, memory, draw);
            return *entry->texture;
        }
    }
    const std::uint64_t key = entry->key;
    if (auto hit = texcache.textures_.find(key); hit != texcache.textures_.end()) {
        entry->texture = &hit->second;
        entry->generation = texcache.texture_generation_;
        touch_texture(hit->second, memory, draw);
        return hit->second;
    }

    const bool font = texcache.is_font_texture(s);
    static const bool no_background = env_set("SYNC_TEXTURE_DECODE");
    std::shared_ptr<DecodeJob> job;
    if (frames_ring.in_frame() && async_uploads() && !texcache.sync_decode_ && !no_background &&
        !perf::alternate_off(perf::NewPath::texturedecode) && !font && !texcache.dumper_) {
        job = std::make_shared<DecodeJob>();
        if (!snapshot_texture(memory, s, job->snapshot)) job.reset();
    }
    std::vector<std::uint32_t> fresh;
    std::vector<std::uint32_t>& texels = reuse_buffers() ? texcache.scratch_texels_ : fresh;
    if (!job) {
        bool ok = false;
        try {
            ok = decode_texture(memory, s, texels);
        } catch (const quorvex::Error&) {
            ok = false;
        }
        const std::size_t count = std::size_t(s.width) * s.height;
        if (!ok || texels.empty() || texels.size() < count) {
            static const bool trace = env_set("TRACE_WHITE_TEXTURES");
            if (trace && texcache.white_keys_.insert(key).second) trace_white(memory, s);
            return texcache.white_texture_;
        }
    }
    const std::uint16_t height_key = hashed_height(draw);
    // The game's own texels are dumped, before any font cells are patched in.
    if (!job && texcache.dumper_) {
        TexturePackOptions plain;
        plain.ignore_address = true;
        texcache.dumper_->dump(memory, pack_description(s), height_key,
                               texcache.loaded_pack_ ? texcache.loaded_pack_->options() : plain,
                               reinterpret_cast<const std::uint8_t*>(texels.data()));
    }
    if (!job && font) texcache.patch_font_cells(texels);

    if (texcache.cache_limit_ == 0)
        texcache.cache_limit_ = texture_cache_limit(env("TEXTURE_CACHE_LIMIT"));
    while (!texcache.textures_.empty() && texcache.textures_.size() >= texcache.cache_limit_)
        evict_texture();

    Texture created = job ? create_texture_image(s.width, s.height)
                          : create_texture(s.width, s.height, texels.data());
    if (!created.set) {
        destroy_texture(created);
        return texcache.white_texture_;
    }
    created.hashed_height = height_key;
    if (job) {
        if (!texcache.decode_pool_) {
            const std::uint32_t workers =
                texcache.decode_workers_ ? texcache.decode_workers_
                                         : decode_worker_count(std::thread::hardware_concurrency());
            texcache.decode_pool_ = std::make_shared<DecodePool>(workers);
        }
        texcache.pending_textures_.push_back({job, created.image, s.width, s.height});
        texcache.decode_pool_->push(std::move(job));
    }
    if (texcache.loaded_pack_) {
        created.replacement = find_in_pack(*texcache.loaded_pack_, memory, s, height_key);
        if (created.replacement) created.pack = texcache.loaded_pack_.get();
    }
    Texture& stored = texcache.textures_.emplace(key, created).first->second;
    entry->texture = &stored;
    entry->generation = texcache.texture_generation_;
    return stored;
}

VkDescriptorSet Impl::texture_descriptor(const quorvex::GuestMemory& memory, const DrawCall& draw) {
    perf::SplitScope timed(perf::Split::texture);
    prepare_texture_scene(memory);
    Texture& t = texture_for(memory, draw);
    // The replacement's GPU image is not resident yet: the scene still learns that it was drawn.
    if (t.replacement && t.pack && t.scene_key != texcache.scene_key_) {
        t.pack->remember(*t.replacement);
        t.scene_key = texcache.scene_key_;
    }
    // Until the replacement is resident (decoding, over the frame's upload budget, failed) the
    // draw keeps the texture decoded from guest memory.
    if (t.replacement && t.pack) {
        const VkDescriptorSet set = texcache.replacements_.descriptor(
            *t.replacement, *t.pack, frames_ring.frame_number(), false);
        if (set != VK_NULL_HANDLE) {
            ++texcache.replaced_draws_;
            return set;
        }
    }
    return t.set;
}

void Impl::set_sharp_textures(bool sharp) {
    if (!available || frames_ring.in_frame() || sharp == texcache.sharp_textures_) return;
    texcache.sharp_textures_ = sharp;
    vkDeviceWaitIdle(core.device());
    auto rewrite = [&](VkDescriptorSet set, VkImageView view, VkSampler sampler) {
        if (!set || !view) return;
        VkDescriptorImageInfo image{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        auto write = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = set;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &image;
        vkUpdateDescriptorSets(core.device(), 1, &write, 0, nullptr);
    };
    rewrite(texcache.white_texture_.set, texcache.white_texture_.view, texture_sampler());
    for (auto& [key, t] : texcache.textures_) rewrite(t.set, t.view, texture_sampler());
    texcache.replacements_.set_sharp(sharp);
    for (auto& [address, t] : fbs.targets()) {
        rewrite(t.sampled_sets[0], t.sampled_view, framebuffer_sampler());
        rewrite(t.sampled_sets[1], t.sampled_opaque_view, framebuffer_sampler());
    }
}

void VulkanRenderer::set_sharp_textures(bool sharp) { impl_->set_sharp_textures(sharp); }

// ---- start-up ----

void TextureCache::start_replacements(const DeviceContext& core, VkDescriptorSetLayout layout) {
    // Without its pools and samplers the game runs on its own textures.
    std::string pack_error;
    if (!replacements_.initialize(
            {core.physical(), core.device(), core.queue(), core.queue_family(), layout},
            pack_error))
        std::cout << "[texpack] unavailable: " << pack_error << std::endl;
    else
        replacements_.set_sharp(sharp_textures_);
}

}  // namespace varnel::gpu
