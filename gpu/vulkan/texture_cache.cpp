// The texture cache: a draw's texture state to a GPU texture, keyed by content, with a memo and a
// per-display-list map in front of the content hash, least-recently-used eviction, background
// decoding and the game's font texture patched from the font image.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <thread>

#include "gpu/vulkan/device_context.h"
#include "gpu/vulkan/frame_ring.h"
#include "gpu/vulkan/gpu_resources.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/texture_cache.h"
#include "gpu/vulkan/texture_decode_pool.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {
namespace {

constexpr std::uint32_t font_address = 0x040CC000;
// Cells fill the 256 × 256 image row by row: cell 13 starts at x = 20, y = 22.
constexpr std::uint32_t font_cell_width = 20, font_cell_height = 22, font_cells_per_row = 12;

// The height a texture pack looks a 512-high texture up under: through-mode draws use only the
// rows their vertices reach.
std::uint16_t hashed_height(const DrawCall& draw) {
    // A result of 0 means that the height plays no part, or that no row is reached yet. For
    // through draws the largest v decides, with 272 as the least: 100 gives 272, 300.7 gives 300,
    // 600 gives 512.
    if (draw.texture.height != 512) return 0;
    if (!draw.through) return 512;
    float used = 0;
    for (const Vertex& v : draw.vertices) used = std::max(used, v.v);
    const int rows = int(std::clamp(used, 0.0f, 512.0f));
    return rows == 0 ? 0 : std::uint16_t(std::max(rows, 272));
}

TextureDescription pack_description(const TextureState& s) {
    // The values are matched by position, so their order must follow TextureDescription.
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
    // Only the low 28 bits of the address are compared, so 0x440CC000 matches too. Without a font
    // image no texture counts as the font, and the normal path is taken.
    return !font_image_.empty() && (s.address & 0x0FFFFFFF) == font_address && s.width == 256 &&
           s.height == 256 && s.format == 4;
}

void TextureCache::patch_font_cells(std::vector<std::uint32_t>& texels) const {
    // Both images are indexed as 256 × 256, so with fewer than 65536 texels on either side nothing
    // is patched.
    if (texels.size() < 65536 || font_image_.size() < 65536) return;
    for (std::size_t i = 0; i < font_cells_.size(); ++i) {
        if (!font_cells_.test(i)) continue;
        const std::size_t x0 = font_cell_width * (i % font_cells_per_row);
        const std::size_t y0 = font_cell_height * (i / font_cells_per_row);
        // The bound of 256 cuts off cells that would run past the image, as the twelfth row does:
        // it starts at y = 242 and keeps 14 of its 22 lines.
        for (std::size_t y = y0; y < y0 + font_cell_height && y < 256; ++y)
            for (std::size_t x = x0; x < x0 + font_cell_width && x < 256; ++x)
                texels[y * 256 + x] = font_image_[y * 256 + x];
    }
}

VkSampler TextureCache::sampler(const GpuResources& bufs) const {
    return bufs.repeat_sampler(sharp_textures_);
}

void TextureCache::touch(GpuTexture& texture, const quorvex::GuestMemory& memory,
                         const DrawCall& draw) {
    // The id doubles as the age that evict() compares, so each hit must raise it, even when the
    // pack lookup below is skipped.
    texture.id = ++next_texture_id_;
    if (!loaded_pack_ || draw.texture.height != 512 || texture.hashed_height >= 512) return;
    // A 512-high texture is looked up under the rows its draws reach; a draw that reaches
    // further than before (or a perspective draw, which may reach any row) looks it up again.
    std::uint16_t rows = texture.hashed_height;
    if (!draw.through) {
        rows = 512;
    } else {
        // The first reach is taken as it is, but any growth after that goes straight to 512: 272
        // followed by 300 gives 512, not 300. As 512 is final, a texture is looked up again at
        // most twice, however its draws vary.
        const std::uint16_t used = hashed_height(draw);
        if (rows == 0 && used > 0)
            rows = used;
        else if (rows > 0 && used > rows)
            rows = 512;
    }
    if (rows == texture.hashed_height) return;
    texture.hashed_height = rows;
    texture.replacement = find_in_pack(*loaded_pack_, memory, draw.texture, rows);
    texture.pack = texture.replacement ? loaded_pack_.get() : nullptr;
}

void TextureCache::evict(FrameRing& frames) {
    auto oldest = textures_.begin();
    for (auto it = textures_.begin(); it != textures_.end(); ++it)
        if (it->second.id < oldest->second.id) oldest = it;
    if (oldest == textures_.end()) return;
    // The watermark keeps the highest id evicted so far.
    texture_watermark_ = std::max(texture_watermark_, oldest->second.id);
    // The open frame may still sample it, synchronous uploads or not: it goes when this slot's
    // fence has passed.
    frames.current().retired_textures.push_back(oldest->second);
    textures_.erase(oldest);
    // Erasing leaves dangling the pointers that list entries hold to this texture. The new
    // generation makes all of them stale at once, so they are found again by key before use.
    ++texture_generation_;
}

// Finds the draw's texture in rising order of cost: the last entry used, the map of texture
// states, the content key, and at last a decode. The result may be white_texture_ when decoding or
// image creation fails. The reference points into textures_, so it must not be kept across a later
// call, which may evict it.
GpuTexture& TextureCache::texture_for(TextureParts parts, const quorvex::GuestMemory& memory,
                                      const DrawCall& draw) {
    const TextureState& s = draw.texture;
    // Width and height share one field: 512 × 272 becomes 0x02000110.
    const TextureKeyInput input{
        s.address,      s.buffer_width, std::uint32_t(s.width) << 16 | s.height, s.format,
        s.clut_address, s.clut_format,  std::uint8_t(s.swizzled ? 1 : 0)};
    static const bool no_lookup = env_set("NO_LOOKUP_CACHE");
    const bool lookup = !no_lookup && !perf::alternate_off(perf::NewPath::lookup);
    ListTexture* entry = nullptr;
    if (lookup && last_list_entry_ && last_list_key_ == input) {
        entry = last_list_entry_;
        // A stale entry is still worth keeping: its key saves the map lookup and the hash, and
        // only the search in textures_ remains.
        if (entry->texture && entry->generation == texture_generation_) {
            touch(*entry->texture, memory, draw);
            return *entry->texture;
        }
    }
    if (!entry) {
        auto [it, inserted] = list_textures_.try_emplace(input);
        // Memory is hashed only when the state is first entered. Later draws with the same state
        // reuse the key, even with the lookup shortcuts turned off, so a change in guest memory
        // goes unnoticed while the entry lives.
        if (inserted) it->second.key = key_of_ ? key_of_(memory, s) : texture_key(memory, s);
        entry = &it->second;
        last_list_key_ = input;
        last_list_entry_ = entry;
        if (lookup && entry->texture && entry->generation == texture_generation_) {
            touch(*entry->texture, memory, draw);
            return *entry->texture;
        }
    }
    const std::uint64_t key = entry->key;
    if (auto hit = textures_.find(key); hit != textures_.end()) {
        entry->texture = &hit->second;
        entry->generation = texture_generation_;
        touch(hit->second, memory, draw);
        return hit->second;
    }

    const bool font = is_font_texture(s);
    static const bool no_background = env_set("SYNC_TEXTURE_DECODE");
    std::shared_ptr<DecodeJob> job;
    // The font and the dumper need the texels on this thread, to patch or to write them, so
    // neither can use a background job.
    if (parts.frames.in_frame() && async_texture_uploads() && !sync_decode_ && !no_background &&
        !perf::alternate_off(perf::NewPath::texturedecode) && !font && !dumper_) {
        job = std::make_shared<DecodeJob>();
        // Without a snapshot the job is dropped, and the texture is decoded right here instead.
        if (!snapshot_texture(memory, s, job->snapshot)) job.reset();
    }
    std::vector<std::uint32_t> fresh;
    std::vector<std::uint32_t>& texels = reuse_upload_buffers() ? scratch_texels_ : fresh;
    if (!job) {
        bool ok = false;
        try {
            // A guest memory error counts as a failed decode and ends in the white texture; other
            // exceptions pass through.
            ok = decode_texture(memory, s, texels);
        } catch (const quorvex::Error&) {
            ok = false;
        }
        const std::size_t count = std::size_t(s.width) * s.height;
        // The upload gets only a pointer and the size, so a buffer shorter than width × height
        // must not reach it. Nothing is cached on this way out: the next draw tries to decode
        // again.
        if (!ok || texels.empty() || texels.size() < count) {
            static const bool trace = env_set("TRACE_WHITE_TEXTURES");
            // The insert lets each key be reported once; keys are gathered only while tracing is
            // on.
            if (trace && white_keys_.insert(key).second) trace_white(memory, s);
            return white_texture_;
        }
    }
    const std::uint16_t height_key = hashed_height(draw);
    // The game's own texels are dumped, before any font cells are patched in.
    if (!job && dumper_) {
        TexturePackOptions plain;
        // With no pack loaded, the dump falls back to default options that leave the address out.
        plain.ignore_address = true;
        dumper_->dump(memory, pack_description(s), height_key,
                      loaded_pack_ ? loaded_pack_->options() : plain,
                      reinterpret_cast<const std::uint8_t*>(texels.data()));
    }
    if (!job && font) patch_font_cells(texels);

    // Zero stands for "not read yet". Room is made before the new texture goes in, so with a limit
    // of 100 and 100 held, one is evicted first.
    if (cache_limit_ == 0) cache_limit_ = texture_cache_limit(env("TEXTURE_CACHE_LIMIT"));
    while (!textures_.empty() && textures_.size() >= cache_limit_) evict(parts.frames);

    // With a job the image is created without texels, and the queued decode supplies them later.
    GpuTexture created = job ? parts.images.create_image(s.width, s.height)
                             : parts.images.create(s.width, s.height, texels.data());
    // The job has not been queued yet, so returning here simply drops it.
    if (!created.set) {
        parts.images.destroy(created);
        return white_texture_;
    }
    created.hashed_height = height_key;
    if (job) {
        if (!decode_pool_) {
            const std::uint32_t workers =
                decode_workers_ ? decode_workers_
                                : decode_worker_count(std::thread::hardware_concurrency());
            decode_pool_ = std::make_shared<DecodePool>(workers);
        }
        // The pending list must take its share of the job before push() moves the pointer away.
        pending_textures_.push_back({job, created.image, s.width, s.height});
        decode_pool_->push(std::move(job));
    }
    if (loaded_pack_) {
        created.replacement = find_in_pack(*loaded_pack_, memory, s, height_key);
        if (created.replacement) created.pack = loaded_pack_.get();
    }
    // The key was missing above and nothing has added it since, so this always inserts. The
    // generation is read only now because the evictions above may have raised it; an earlier value
    // would make the new entry stale at once.
    GpuTexture& stored = textures_.emplace(key, created).first->second;
    entry->texture = &stored;
    entry->generation = texture_generation_;
    return stored;
}

VkDescriptorSet TextureCache::descriptor(TextureParts parts, const quorvex::GuestMemory& memory,
                                         const DrawCall& draw) {
    perf::SplitScope timed(perf::Split::texture);
    prepare_scene(parts, memory);
    // The texture is looked up even if a replacement ends up being drawn, since touch() keeps its
    // age and its replacement current.
    GpuTexture& t = texture_for(parts, memory, draw);
    // The replacement's GPU image is not resident yet: the scene still learns that it was drawn.
    if (t.replacement && t.pack && t.scene_key != scene_key_) {
        t.pack->remember(*t.replacement);
        // Marking the scene keeps remember() to one call per texture while the scene key stays the
        // same, rather than one per draw.
        t.scene_key = scene_key_;
    }
    // Until the replacement is resident (decoding, over the frame's upload budget, failed) the
    // draw keeps the texture decoded from guest memory.
    if (t.replacement && t.pack) {
        const VkDescriptorSet set =
            replacements_.descriptor(*t.replacement, *t.pack, parts.frames.frame_number(), false);
        if (set != VK_NULL_HANDLE) {
            ++replaced_draws_;
            return set;
        }
    }
    return t.set;
}

void TextureCache::set_sharp(const DeviceContext& core, const GpuResources& bufs, bool sharp) {
    // This must come first, because sampler() reads the flag during the rewrites. Descriptor sets
    // hold their sampler, so the white texture and every cached one are written again. Unless the
    // layout allows updates after binding, Vulkan forbids this while a pending command buffer uses
    // the sets.
    sharp_textures_ = sharp;
    auto rewrite = [&](const GpuTexture& t) {
        if (t.set && t.view) core.write_image_descriptor(t.set, t.view, sampler(bufs));
    };
    rewrite(white_texture_);
    for (auto& [key, t] : textures_) rewrite(t);
    replacements_.set_sharp(sharp);
}

// ---- start-up ----

void TextureCache::start_replacements(const DeviceContext& core, VkDescriptorSetLayout layout) {
    // Without its pools and samplers the game runs on its own textures.
    std::string pack_error;
    // The sharp setting is handed on only after success, as it may have been chosen before the
    // replacements were set up.
    if (!replacements_.initialize(
            {core.physical(), core.device(), core.queue(), core.queue_family(), layout},
            pack_error))
        std::cout << "[texpack] unavailable: " << pack_error << std::endl;
    else
        replacements_.set_sharp(sharp_textures_);
}

}  // namespace varnel::gpu
