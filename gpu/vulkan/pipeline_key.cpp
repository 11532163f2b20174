/*
 * Converts pipeline keys to and from a little-endian file image and checks the header of Vulkan
 * pipeline cache data. The reader and the writer share one layout: four header words (magic,
 * version, words per key, count), then twelve words per key. Field order and header constants must
 * therefore change on both sides together, with a new version number. The functions keep no state
 * and do no file access; they work on bytes passed in by the caller.
 */
#include "gpu/vulkan/pipeline_key.h"

#include <cstring>

#include "platform/byte_order.h"

namespace varnel::gpu {
namespace {

// Does no bounds check: callers make sure that `offset + 4` lies within `bytes`.
std::uint32_t word_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return platform::load_le32(bytes.data() + offset);
}

void put_word(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

}  // namespace

std::optional<std::vector<PipelineKey>> parse_pipeline_keys(std::span<const std::uint8_t> bytes) {
    // The size test comes first because the header reads below need 16 bytes.
    if (bytes.size() < pipeline_keys_header || bytes.size() > pipeline_keys_max_bytes ||
        bytes.size() % 4 != 0)
        return std::nullopt;
    if (word_at(bytes, 0) != pipeline_keys_magic || word_at(bytes, 4) != pipeline_keys_version ||
        word_at(bytes, 8) != pipeline_key_words)
        return std::nullopt;
    // The count is checked against its bound before any arithmetic, and the product is formed
    // in 64 bits: a 32-bit 4 + 12 × count wraps for counts near 2^32 / 12.
    const std::uint64_t count = word_at(bytes, 12);
    if (count > pipeline_keys_max) return std::nullopt;
    // The size must match exactly, so neither a cut file nor trailing bytes pass: 3 keys need 4 +
    // 12 × 3 = 40 words, or 160 bytes. This also keeps every read in the loop in range.
    if (bytes.size() / 4 != 4 + std::uint64_t(pipeline_key_words) * count) return std::nullopt;
    std::vector<PipelineKey> keys;
    keys.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t w[pipeline_key_words];
        for (std::uint32_t j = 0; j < pipeline_key_words; ++j)
            w[j] = word_at(bytes, pipeline_keys_header + (i * pipeline_key_words + j) * 4);
        PipelineKey key;
        // Any nonzero word counts as true, so a parsed key may serialize to different bytes than
        // it came from.
        key.blend = w[0] != 0;
        key.src_factor = w[1];
        key.dst_factor = w[2];
        key.blend_op = w[3];
        key.depth_test = w[4] != 0;
        key.depth_write = w[5] != 0;
        key.depth_func = w[6];
        key.cull = w[7] != 0;
        key.clockwise = w[8] != 0;
        // Only the four channel bits are kept; stray high bits would make keys that differ in the
        // map but mean the same mask.
        key.color_mask = w[9] & 0xF;
        key.alpha_test = w[10] != 0;
        key.direct_vertices = w[11] != 0;
        keys.push_back(key);
    }
    return keys;
}

std::vector<std::uint8_t> serialize_pipeline_keys(std::span<const PipelineKey> keys) {
    // Keys past the limit are dropped, since the parser rejects a larger count.
    const std::size_t count = std::min<std::size_t>(keys.size(), pipeline_keys_max);
    std::vector<std::uint8_t> out;
    out.reserve(pipeline_keys_header + count * pipeline_key_words * 4);
    put_word(out, pipeline_keys_magic);
    put_word(out, pipeline_keys_version);
    put_word(out, pipeline_key_words);
    put_word(out, std::uint32_t(count));
    for (std::size_t i = 0; i < count; ++i) {
        const PipelineKey& k = keys[i];
        // This order must match `w[0]` to `w[11]` in `parse_pipeline_keys`.
        for (std::uint32_t w :
             {std::uint32_t(k.blend), k.src_factor, k.dst_factor, k.blend_op,
              std::uint32_t(k.depth_test), std::uint32_t(k.depth_write), k.depth_func,
              std::uint32_t(k.cull), std::uint32_t(k.clockwise), k.color_mask & 0xF,
              std::uint32_t(k.alpha_test), std::uint32_t(k.direct_vertices)})
            put_word(out, w);
    }
    return out;
}

// The 32 bytes are four words (header length, header version, vendor, device) and the 16-byte
// cache UUID. A wrong length or version is also reported as `other_device`.
CacheFileCheck check_pipeline_cache(std::span<const std::uint8_t> bytes, const CacheIdentity& id) {
    if (bytes.size() < 32) return CacheFileCheck::too_short;
    if (word_at(bytes, 0) < 32 || word_at(bytes, 4) != 1 || word_at(bytes, 8) != id.vendor_id ||
        word_at(bytes, 12) != id.device_id || std::memcmp(bytes.data() + 16, id.uuid, 16) != 0)
        return CacheFileCheck::other_device;
    return CacheFileCheck::usable;
}

}  // namespace varnel::gpu
