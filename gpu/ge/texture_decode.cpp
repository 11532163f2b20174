// Texture decoding: the fast row decoder (shared by live textures and snapshots), the reference
// decoder beside it, unswizzling and the three block formats.

#include "gpu/ge/texture_decode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "gpu/ge/ge_perf.h"
#include "platform/byte_order.h"
#include "profile/env.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {

namespace {

// Red sits in the low byte and alpha in the top one. This is the colour of each texel that the
// source bytes do not reach, in the fast and the reference decoder alike.
constexpr std::uint32_t kOpaqueBlack = 0xFF000000;
// Largest accepted side, inclusive. With both sides checked by size_ok, an output never exceeds
// 1024 × 1024 texels.
constexpr std::uint32_t kMaxSize = 1024;

// Read from the environment once, at the first call of switches(); a later change of a variable
// has no effect on the running process.
struct Switches {
    bool no_fast = env_set("NO_FAST_TEXTURE_DECODE");
    bool check = env_set("CHECK_TEXTURE_DECODE");
    bool no_reuse = env_set("NO_BUFFER_REUSE");
};
const Switches& switches() {
    static const Switches s;
    return s;
}

TextureCheckCounts& check_counts() {
    // Diagnostic counts of the host decoder's self-check, for its report: not guest state.
    static TextureCheckCounts counts;
    return counts;
}

// Zero means that the format has no fixed texel size here, and callers refuse it. The block
// formats 8 to 10 fall under this, so decode_texture has to branch to decode_blocks before asking.
std::uint32_t bits_per_texel(std::uint32_t format) {
    constexpr std::uint32_t kBits[8] = {16, 16, 16, 32, 4, 8, 16, 32};
    return format < 8 ? kBits[format] : 0;
}

// Scales 0..31 to 0..255, rounding down: 31 gives 255 and 16 gives 131 (4080 / 31).
std::uint32_t e5(std::uint32_t x) { return x * 255 / 31; }
std::uint32_t e6(std::uint32_t x) { return x * 255 / 63; }

// 16-bit colours of texels and CLUT entries (formats 0-2); 32-bit values pass unchanged.
std::uint32_t expand16(std::uint32_t format, std::uint32_t c) {
    switch (format) {
    case 0:
        return e5(c & 31) | (e6((c >> 5) & 63) << 8) | (e5((c >> 11) & 31) << 16) | kOpaqueBlack;
    case 1:
        // The top bit is the whole alpha: 0x801F becomes opaque red, 0xFF0000FF, while 0x001F
        // becomes 0x000000FF with alpha 0.
        return e5(c & 31) | (e5((c >> 5) & 31) << 8) | (e5((c >> 10) & 31) << 16) |
               ((c & 0x8000) ? kOpaqueBlack : 0u);
    default:
        // Multiplying a 4-bit value by 17 repeats its digit, so 0 stays 0, 8 becomes 0x88 and 15
        // becomes 255.
        return ((c & 15) * 17) | (((c >> 4) & 15) * 17 << 8) | (((c >> 8) & 15) * 17 << 16) |
               (((c >> 12) & 15) * 17 << 24);
    }
}

// Turns a texel's index into a CLUT entry from 0 to 511. The offset counts in steps of 16 and is
// merged with OR, not added, so overlapping bits do not carry. Index 0x35 with shift 4, mask 0xFF
// and offset 2 gives 3 | 0x20 = 35. Masking the shift with 31 keeps it defined for a 32-bit value.
std::uint32_t clut_entry(const TextureState& s, std::uint32_t index) {
    return (((index >> (s.clut_shift & 31)) & s.clut_mask) | (s.clut_offset << 4)) & 0x1FF;
}

std::uint32_t row_stride(const TextureState& s, std::uint32_t bits) {
    // A buffer width of zero falls back to the texture's width. The product is formed in 64 bits
    // and capped, so a huge buffer width cannot wrap round to a small stride that would pass the
    // later range check.
    const std::uint64_t width = s.buffer_width != 0 ? s.buffer_width : s.width;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bits * width / 8, 0xFFFFFFFFu));
}

// The colour of CLUT entry `entry` from guest memory (raising on unmapped bytes) or from the
// snapshot's bytes (opaque black beyond them).
struct GuestClut {
    // Both members are references, so the memory and the state must outlive the decode that uses
    // them.
    const quorvex::GuestMemory& memory;
    const TextureState& state;
    std::uint32_t operator()(std::uint32_t entry) const {
        if (state.clut_format == 3) return memory.load32(state.clut_address + entry * 4);
        return expand16(state.clut_format, memory.load16(state.clut_address + entry * 2));
    }
};
struct SnapshotClut {
    const std::vector<std::uint8_t>& bytes;
    std::uint32_t format;
    std::uint32_t operator()(std::uint32_t entry) const {
        const std::size_t size = format == 3 ? 4 : 2;
        const std::size_t at = std::size_t{entry} * size;
        // The 1024 or 2048 bytes that snapshot_texture stores hold all 512 entries, so this
        // catches only snapshots with a shorter CLUT.
        if (at + size > bytes.size()) return kOpaqueBlack;
        // Starts at zero because a 16-bit entry fills just two of the four bytes.
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, size);
        return format == 3 ? v : expand16(format, v);
    }
};

// Each entry's colour is looked up once per decode.
template <typename Clut>
struct CachedClut {
    const Clut& clut;
    const TextureState& state;
    std::array<std::uint32_t, 512> colors;
    // A separate flag is needed because any 32-bit value, zero included, can be a real colour. The
    // slots are keyed by the final entry, so different indices that clut_entry maps to the same
    // place share one lookup.
    std::array<bool, 512> known{};
    std::uint32_t operator()(std::uint32_t index) {
        const std::uint32_t entry = clut_entry(state, index);
        if (!known[entry]) {
            colors[entry] = clut(entry);
            known[entry] = true;
        }
        return colors[entry];
    }
};

// Texels decoded from the row starting at `start`: the width, limited by the bytes left.
std::uint32_t row_texels(std::uint32_t format, std::uint32_t width, std::size_t left) {
    // Keeps a row from reading past the end of the data. With 10 bytes left, a 4-bit row yields at
    // most 20 texels and a 16-bit row at most 5.
    switch (format) {
    case 3:
    case 7: return static_cast<std::uint32_t>(std::min<std::size_t>(width, left / 4));
    case 4: return static_cast<std::uint32_t>(std::min<std::size_t>(width, left * 2));
    case 5: return static_cast<std::uint32_t>(std::min<std::size_t>(width, left));
    default: return static_cast<std::uint32_t>(std::min<std::size_t>(width, left / 2));
    }
}

// `out` must already hold width × height texels with the fill colour in them: rows or row ends
// without source bytes are not written here.
template <typename Clut>
void decode_rows(const TextureState& s, const std::uint8_t* bytes, std::size_t length,
                 std::uint32_t stride, const Clut& clut, std::vector<std::uint32_t>& out) {
    CachedClut<Clut> cached{clut, s, {}, {}};
    const std::uint32_t width = s.width, height = s.height;
    const auto for_rows = [&](auto&& body) {
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::size_t start = std::size_t{y} * stride;
            // This must come before the subtraction below, which is unsigned and would wrap to a
            // huge count of bytes left.
            if (start >= length) continue;
            body(bytes + start, row_texels(s.format, width, length - start),
                 out.data() + std::size_t{y} * width);
        }
    };
    // CLUT4 and CLUT8: the colours of the index values that occur, resolved once up front
    // (only entries in use are read), then one table lookup per texel.
    if (s.format == 4 || s.format == 5) {
        // Collecting the indices first means that a GuestClut raises for an unmapped entry only if
        // some texel really uses it.
        std::array<bool, 256> used{};
        if (s.format == 4)
            for_rows([&](const std::uint8_t* row, std::uint32_t n, std::uint32_t*) {
                // The low half of a byte is the left texel: 0x21 marks index 1 for even x, then
                // index 2 for odd x.
                for (std::uint32_t x = 0; x < n; ++x)
                    used[(row[x / 2] >> ((x & 1) * 4)) & 15] = true;
            });
        else
            for_rows([&](const std::uint8_t* row, std::uint32_t n, std::uint32_t*) {
                for (std::uint32_t x = 0; x < n; ++x) used[row[x]] = true;
            });
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t i = 0; i < 256; ++i)
            if (used[i]) table[i] = cached(i);
        if (s.format == 4)
            for_rows([&](const std::uint8_t* row, std::uint32_t n, std::uint32_t* dst) {
                for (std::uint32_t x = 0; x < n; ++x)
                    dst[x] = table[(row[x / 2] >> ((x & 1) * 4)) & 15];
            });
        else
            for_rows([&](const std::uint8_t* row, std::uint32_t n, std::uint32_t* dst) {
                for (std::uint32_t x = 0; x < n; ++x) dst[x] = table[row[x]];
            });
        return;
    }
    for_rows([&](const std::uint8_t* row, std::uint32_t n, std::uint32_t* dst) {
        switch (s.format) {
        case 0:
        case 1:
        case 2:
            for (std::uint32_t x = 0; x < n; ++x)
                dst[x] = expand16(s.format, platform::load_le16(row + 2 * x));
            break;
        // 32-bit texels already have the output's layout and are copied as they are.
        case 3: std::memcpy(dst, row, std::size_t{n} * 4); break;
        case 6:
            // Indices of 16 or 32 bits are too many for a table by index value, so each texel goes
            // through the cache, which needs only the 512 entries.
            for (std::uint32_t x = 0; x < n; ++x) dst[x] = cached(platform::load_le16(row + 2 * x));
            break;
        case 7:
            for (std::uint32_t x = 0; x < n; ++x) dst[x] = cached(platform::load_le32(row + 4 * x));
            break;
        default: break;
        }
    });
}

// The calling thread's reusable buffers, or fresh ones when reuse is switched off.
struct Buffers {
    // These are separate because they are in use at the same time: unswizzle copies `texels` or
    // `check` into `scratch` while it rewrites them, so `scratch` must never be the buffer being
    // unswizzled.
    std::vector<std::uint8_t> texels, scratch, check;
};
Buffers& thread_buffers() {
    // One set per thread lets several threads decode at once without a lock. The vectors keep
    // their capacity between textures.
    thread_local Buffers buffers;
    return buffers;
}
// Asked anew at each place that needs a buffer. Each of them has a local vector to fall back on,
// so a changed answer in mid-decode alters only where the bytes live.
bool reuse_buffers() { return !switches().no_reuse && !perf_alternate_off("reuse"); }

// Blocks of 16 bytes × 8 lines back into rows; other sizes are stored plainly.
void unswizzle(std::vector<std::uint8_t>& bytes, std::uint32_t row_bytes, std::uint32_t height) {
    if (row_bytes % 16 != 0 || height % 8 != 0 || row_bytes == 0) return;
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t>& scratch = reuse_buffers() ? thread_buffers().scratch : local;
    // The rows are written over the same bytes that the blocks are read from, so the source has to
    // be copied first.
    scratch.assign(bytes.begin(), bytes.end());
    std::size_t from = 0;
    for (std::uint32_t by = 0; by < height / 8; ++by)
        for (std::uint32_t bx = 0; bx < row_bytes / 16; ++bx)
            for (std::uint32_t k = 0; k < 8; ++k) {
                const std::size_t to = std::size_t{bx} * 16 + std::size_t{row_bytes} * (by * 8 + k);
                if (from + 16 > scratch.size() || to + 16 > bytes.size()) return;
                std::memcpy(bytes.data() + to, scratch.data() + from, 16);
                from += 16;
            }
}

// Every texel on its own, straight from guest memory: the reference for the fast decoder.
void decode_reference(const quorvex::GuestMemory& memory, const TextureState& s,
                      std::uint32_t stride, std::vector<std::uint8_t>& bytes,
                      std::vector<std::uint32_t>& out) {
    // The size of `bytes` decides how much is read; the caller sets it to stride × height and has
    // checked that the range is mapped.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = memory.load8(s.address + static_cast<std::uint32_t>(i));
    if (s.swizzled) unswizzle(bytes, stride, s.height);
    const std::uint32_t bits = bits_per_texel(s.format);
    const GuestClut clut{memory, s};
    for (std::uint32_t y = 0; y < s.height; ++y)
        for (std::uint32_t x = 0; x < s.width; ++x) {
            // For 4-bit texels the division drops the half byte: x = 5 in row 2 with a stride of
            // 16 gives byte 34, and the odd x then selects its high half.
            const std::size_t at = std::size_t{y} * stride + std::size_t{x} * bits / 8;
            const std::size_t size = bits < 8 ? 1 : bits / 8;
            std::uint32_t& texel = out[std::size_t{y} * s.width + x];
            if (at + size > bytes.size()) {
                // Must equal the colour that decode_texture fills the output with, or the
                // self-check would report differences at texels without data.
                texel = kOpaqueBlack;
                continue;
            }
            const std::uint8_t* p = bytes.data() + at;
            switch (s.format) {
            case 0:
            case 1:
            case 2: texel = expand16(s.format, platform::load_le16(p)); break;
            case 3: texel = platform::load_le32(p); break;
            case 4: texel = clut(clut_entry(s, (p[0] >> ((x & 1) * 4)) & 15)); break;
            case 5: texel = clut(clut_entry(s, p[0])); break;
            case 6: texel = clut(clut_entry(s, platform::load_le16(p))); break;
            default: texel = clut(clut_entry(s, platform::load_le32(p))); break;
            }
        }
}

// One 4 × 4 block of DXT1 (8 bytes), DXT3 or DXT5 (16 bytes).
void decode_block(const std::uint8_t* b, std::uint32_t format, std::uint32_t (&texels)[16]) {
    // A block starts with four bytes of 2-bit colour codes, followed by the two 16-bit end
    // colours; the alpha data of formats 9 and 10 comes from byte 8 on.
    const std::uint32_t c0 = platform::load_le16(b + 4), c1 = platform::load_le16(b + 6);
    const auto rgb = [](std::uint32_t c) {
        // Red is in the top five bits here, the reverse of format 0 in expand16, where it is in
        // the lowest five.
        return std::array<std::uint32_t, 3>{e5((c >> 11) & 31), e6((c >> 5) & 63), e5(c & 31)};
    };
    const auto a = rgb(c0), z = rgb(c1);
    std::array<std::uint32_t, 3> p[4] = {a, z, {}, {}};
    // Only format 8 has the three-colour mode, chosen by the order of the raw end colours. Code 2
    // is then their average and code 3 is black with alpha 0.
    const bool three = format == 8 && c0 <= c1;
    for (int ch = 0; ch < 3; ++ch) {
        if (three) {
            p[2][ch] = (a[ch] + z[ch]) / 2;
            p[3][ch] = 0;
        } else {
            // The two middle colours lie at one and two thirds of the way: ends of 255 and 0 give
            // 170 and 85.
            p[2][ch] = (2 * a[ch] + z[ch]) / 3;
            p[3][ch] = (a[ch] + 2 * z[ch]) / 3;
        }
    }
    std::uint64_t codes = 0;
    std::uint32_t a0 = 0, a1 = 0;
    if (format == 10) {
        // Six bytes make 48 bits, which is one 3-bit alpha code for each of the 16 texels, lowest
        // bits first.
        for (int i = 0; i < 6; ++i) codes |= std::uint64_t{b[8 + i]} << (8 * i);
        a0 = b[14], a1 = b[15];
    }
    for (std::uint32_t k = 0; k < 16; ++k) {
        const std::uint32_t row = k / 4, column = k % 4;
        const std::uint32_t index = (b[row] >> (2 * column)) & 3;
        std::uint32_t alpha = 0xFF;
        if (format == 8) {
            if (three && index == 3) alpha = 0;
        } else if (format == 9) {
            // Two texels share a byte: texel 5 takes the high half of byte 10. Times 17 widens it
            // to 0..255.
            alpha = ((b[8 + k / 2] >> ((k & 1) * 4)) & 15) * 17;
        } else {
            // The order of the end alphas picks the scale. For code 3, ends 200 and 60 give (5 ×
            // 200 + 2 × 60) / 7 = 160, while ends 60 and 200 give (3 × 60 + 2 × 200) / 5 = 116; in
            // that second scale codes 6 and 7 are fixed at 0 and 255.
            const std::uint32_t code = (codes >> (3 * k)) & 7;
            if (code == 0)
                alpha = a0;
            else if (code == 1)
                alpha = a1;
            else if (a0 > a1)
                alpha = ((8 - code) * a0 + (code - 1) * a1) / 7;
            else if (code <= 5)
                alpha = ((6 - code) * a0 + (code - 1) * a1) / 5;
            else
                alpha = code == 6 ? 0 : 255;
        }
        const auto& c = p[index];
        texels[k] = c[0] | (c[1] << 8) | (c[2] << 16) | (alpha << 24);
    }
}

// Blocks are taken as tightly packed by the texture's width; buffer width and swizzling are not
// consulted. A block outside mapped memory ends the decode with false, and the blocks before it
// are already in `out`.
bool decode_blocks(const quorvex::GuestMemory& memory, const TextureState& s,
                   std::vector<std::uint32_t>& out) {
    const std::uint32_t block_size = s.format == 8 ? 8 : 16;
    const std::uint32_t per_row = (s.width + 3u) / 4, rows = (s.height + 3u) / 4;
    std::uint8_t block[16];
    std::uint32_t texels[16];
    for (std::uint32_t by = 0; by < rows; ++by)
        for (std::uint32_t bx = 0; bx < per_row; ++bx) {
            // Computed in 64 bits so that a texture running past the end of the address space is
            // refused instead of wrapping to address 0.
            const std::uint64_t at =
                s.address + (std::uint64_t{by} * per_row + bx) * std::uint64_t{block_size};
            if (at > 0xFFFFFFFFull || !memory.contains(static_cast<std::uint32_t>(at), block_size))
                return false;
            for (std::uint32_t i = 0; i < block_size; ++i)
                block[i] = memory.load8(static_cast<std::uint32_t>(at) + i);
            decode_block(block, s.format, texels);
            for (std::uint32_t k = 0; k < 16; ++k) {
                const std::uint32_t x = bx * 4 + k % 4, y = by * 4 + k / 4;
                // Blocks at the right and bottom edge may stick out: a width of 5 takes two blocks
                // per row, and three columns of the second are dropped.
                if (x < s.width && y < s.height) out[std::size_t{y} * s.width + x] = texels[k];
            }
        }
    return true;
}

bool size_ok(const TextureState& s) {
    return s.width != 0 && s.height != 0 && s.width <= kMaxSize && s.height <= kMaxSize;
}

void copy_in(const quorvex::GuestMemory& memory, std::uint32_t address,
             std::vector<std::uint8_t>& bytes) {
    // The quick path needs the whole range as one host block; without a pointer, the bytes are
    // fetched singly.
    if (const std::uint8_t* host = memory.raw_pointer(address, bytes.size())) {
        std::memcpy(bytes.data(), host, bytes.size());
        return;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = memory.load8(address + static_cast<std::uint32_t>(i));
}

void note_check(const std::vector<std::uint32_t>& fast, const std::vector<std::uint32_t>& ref) {
    TextureCheckCounts& c = check_counts();
    c.compared += 1;
    const bool differs = fast != ref;
    if (differs) c.differed += 1;
    // Each mismatch prints at once, while matching textures print only at every 25th comparison.
    if (differs || c.compared % 25 == 0)
        std::printf("[texture-check] %llu textures compared, %llu differed\n",
                    static_cast<unsigned long long>(c.compared),
                    static_cast<unsigned long long>(c.differed));
}

}  // namespace

TextureCheckCounts texture_check_counts() { return check_counts(); }

// False means no usable picture. A refused size leaves `out` untouched, but later refusals have
// already resized it. The mapped check covers the texels only; a CLUT entry outside guest memory
// raises while the rows are decoded.
bool decode_texture(const quorvex::GuestMemory& memory, const TextureState& state,
                    std::vector<std::uint32_t>& out) {
    if (!size_ok(state)) return false;
    out.assign(std::size_t{state.width} * state.height, kOpaqueBlack);
    if (state.format >= 8 && state.format <= 10) return decode_blocks(memory, state, out);

    const std::uint32_t bits = bits_per_texel(state.format);
    if (bits == 0) return false;
    const std::uint32_t stride = row_stride(state, bits);
    const std::uint64_t length = std::uint64_t{state.height} * stride;
    if (length == 0 || !memory.contains(state.address, length)) return false;

    const Switches& sw = switches();
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t>& bytes = reuse_buffers() ? thread_buffers().texels : local;
    // A reused buffer may still hold an earlier texture's bytes; both decoders overwrite its full
    // length before reading it.
    bytes.resize(length);
    if (sw.no_fast) {
        decode_reference(memory, state, stride, bytes, out);
        return true;
    }
    copy_in(memory, state.address, bytes);
    if (state.swizzled) unswizzle(bytes, stride, state.height);
    decode_rows(state, bytes.data(), bytes.size(), stride, GuestClut{memory, state}, out);

    // The check decodes again from guest memory into buffers of its own. The caller gets the fast
    // decoder's result whatever the comparison says.
    if (sw.check) {
        std::vector<std::uint8_t> local_check;
        std::vector<std::uint8_t>& check = reuse_buffers() ? thread_buffers().check : local_check;
        check.resize(length);
        std::vector<std::uint32_t> reference(out.size(), kOpaqueBlack);
        decode_reference(memory, state, stride, check, reference);
        note_check(out, reference);
    }
    return true;
}

// Copies all that a decode needs, so that decode_snapshot can run without guest memory. Unlike
// decode_texture it refuses block formats and texels that raw_pointer cannot give as one piece.
bool snapshot_texture(const quorvex::GuestMemory& memory, const TextureState& state,
                      TextureSnapshot& snapshot) {
    if (!size_ok(state)) return false;
    const std::uint32_t bits = bits_per_texel(state.format);
    if (bits == 0) return false;
    const std::uint32_t stride = row_stride(state, bits);
    const std::uint64_t length = std::uint64_t{state.height} * stride;
    const std::uint8_t* texels = length != 0 ? memory.raw_pointer(state.address, length) : nullptr;
    if (texels == nullptr) return false;
    snapshot.clut.clear();
    if (state.format >= 4) {
        // Room for all 512 entries that clut_entry can produce, at 4 or 2 bytes each, since the
        // indices in use are not examined here.
        const std::uint32_t clut_bytes = state.clut_format == 3 ? 2048 : 1024;
        const std::uint8_t* clut = memory.raw_pointer(state.clut_address, clut_bytes);
        if (clut == nullptr) return false;
        snapshot.clut.assign(clut, clut + clut_bytes);
    }
    snapshot.state = state;
    snapshot.stride = stride;
    snapshot.texels.assign(texels, texels + length);
    return true;
}

// Unswizzles the snapshot's own bytes in place and leaves its `swizzled` flag set, so a swizzled
// snapshot can be decoded only once; a second call would rearrange the rows again.
bool decode_snapshot(TextureSnapshot& snapshot, std::vector<std::uint32_t>& out) {
    const TextureState& s = snapshot.state;
    out.assign(std::size_t{s.width} * s.height, kOpaqueBlack);
    if (s.swizzled) unswizzle(snapshot.texels, snapshot.stride, s.height);
    decode_rows(s, snapshot.texels.data(), snapshot.texels.size(), snapshot.stride,
                SnapshotClut{snapshot.clut, s.clut_format}, out);
    return true;
}

}  // namespace varnel::gpu
