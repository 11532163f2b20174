/*
 * Swaps the game's button prompt sprites for drawn glyphs. transform_native() works from cheap
 * tests to dear ones: draw state, sprite corners against the slot tables, then native_atlas(),
 * which recognises the sheet by a hash of its alpha mask; replace_native_draw() then splits the
 * draw around the matching sprites and has build_glyph() make untextured triangles. One
 * process-wide Native object holds two caches, one per frame and one per texture key.
 * begin_native_frame() has to run every frame, or a sheet changed in place goes unnoticed. Only
 * the switch and the frame counter are atomic; the rest belongs to one thread.
 */
#include "game/native_prompts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <set>

#include "gpu/ge/texture_decode.h"
#include "runtime/base/error.h"

namespace varnel::tq::controller_prompts {

namespace {

// Results of alpha_mask_hash() over one 104 by 16 block per sheet, indexed by atlas number. They
// depend on the block size and on each step of that hash, so none of these can change alone.
constexpr AtlasFingerprints kGameFingerprints = {0x5D12B898CB46A458ull, 0xBE5685F8C9C5304Dull};
constexpr std::uint32_t kBlockWidth = 104;
constexpr std::uint32_t kBlockHeight = 16;
constexpr std::size_t kCacheLimit = 127;
constexpr std::size_t kTraceLimit = 256;

// Texel bounds, inclusive at both ends, that a sprite must lie within, and the least size it must
// have; a smaller cut-out of the same area is not taken for the prompt.
struct Region {
    float u0, u1, v0, v1;
    float min_width, min_height;
    input::Action action;
};

// Atlas 0's own regions, tested before the row of slots.
constexpr Region atlas0_regions[] = {
    {64, 80, 16, 32, 6, 6, input::Action::dpad_up},
    {0, 20, 16, 24, 12, 6, input::Action::start},
    {20, 40, 16, 24, 12, 6, input::Action::select},
};

struct Slot {
    float u0, u1;
    input::Action action;
};

// Horizontal spans in texels, relative to the atlas's entry in row_origins.
constexpr Slot row_slots[] = {
    {0, 16, input::Action::circle},      {16, 32, input::Action::cross},
    {32, 48, input::Action::triangle},   {48, 64, input::Action::square},
    {64, 84, input::Action::l},          {84, 104, input::Action::r},
    {104, 120, input::Action::stick_up},
};

struct RowOrigin {
    float u, v;
};
// Indexed by atlas number. The second origin is also where atlas_of_key() hashes atlas 1, so the
// two must move together.
constexpr RowOrigin row_origins[] = {{0, 0}, {104, 144}};

// What the texture key depends on besides the texels, and the memory they lie in.
struct TextureIdentity {
    const quorvex::GuestMemory* memory = nullptr;
    std::uint32_t address = 0;
    std::uint32_t buffer_width = 0;
    std::uint32_t clut_address = 0;
    std::uint32_t clut_format = 0;
    std::uint16_t width = 0, height = 0;
    std::uint8_t format = 0;
    bool swizzled = false;
    bool operator==(const TextureIdentity&) const = default;
};

TextureIdentity identity_of(const gpu::TextureState& t, const quorvex::GuestMemory& memory) {
    TextureIdentity id;
    id.memory = &memory;
    id.address = t.address;
    id.buffer_width = t.buffer_width;
    id.width = t.width;
    id.height = t.height;
    id.format = t.format;
    id.swizzled = t.swizzled;
    // Palette fields stay 0 for other formats; otherwise leftover palette state would make equal
    // textures look different and cost a fresh key.
    if (t.format >= 4 && t.format <= 7) {  // palette formats
        id.clut_address = t.clut_address;
        id.clut_format = t.clut_format;
    }
    return id;
}

// The atlas answers of this frame's textures; an entry of an earlier frame counts as empty. The
// texture key hashes the texels, too dear to take on every draw of a sheet, so it is taken once
// per texture and frame: a texture changed in place mid-frame is seen from the next frame on.
struct RecentTexture {
    TextureIdentity identity;
    std::uint64_t frame = 0;
    int atlas = -1;
};
constexpr std::size_t kRecentTextures = 8;

struct Native {
    std::atomic<bool> enabled{false};
    AtlasFingerprints fingerprints = kGameFingerprints;
    // From texture key to atlas number; -1 is stored too, so that unrelated textures need not be
    // decoded again on each look-up.
    std::map<std::uint64_t, int> atlases;
    // Starts at 1 because an unused RecentTexture carries frame 0 and must not match.
    std::atomic<std::uint64_t> frame{1};
    std::array<RecentTexture, kRecentTextures> recent{};
    std::size_t next_recent = 0;
    std::set<std::string> probes;
    std::set<std::string> replacements;
};

Native& native() {
    // Process-wide: the replacement is installed once, for the one run a process plays.
    static Native n;
    return n;
}

bool trace_on() {
    // Any value switches tracing on, even an empty one, and it is read once per process.
    static const bool on = std::getenv("SKRQ_NATIVE_PROMPTS_TRACE") != nullptr;
    return on;
}

bool within(float a, float b, float low, float high) {
    return a >= low && a <= high && b >= low && b <= high;
}

gpu::Vertex vertex_at(float x, float y, float z, std::uint32_t colour) {
    gpu::Vertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = 1.0f;
    v.color = colour;
    return v;
}

// Needs at least one vertex, which transform_native() checks first. It runs before the primitive
// test there, so draws that cannot be replaced are reported as well; each combination of atlas,
// primitive and corner coordinates is printed once.
void probe_trace(const gpu::DrawCall& draw, const quorvex::GuestMemory& memory) {
    if (draw.vertices.size() > 6) return;
    const gpu::Vertex& first = draw.vertices.front();
    const gpu::Vertex& last = draw.vertices.back();
    if (!((first.v < 32 && first.u < 216) || (first.v >= 144 && first.v < 160))) return;
    const int atlas = native_atlas(draw.texture, memory);
    if (atlas < 0) return;
    const unsigned prim = static_cast<unsigned>(draw.prim);
    const std::string key = std::to_string(atlas) + ":" + std::to_string(prim) + ":" +
                            std::to_string(first.u) + ":" + std::to_string(first.v) + ":" +
                            std::to_string(last.u) + ":" + std::to_string(last.v);
    if (!native().probes.insert(key).second) return;
    std::printf(
        "[native-prompts-probe] sheet=%d primitive=%u count=%zu indices=%zu size=%ux%u "
        "uv=%.1f,%.1f..%.1f,%.1f xy=%.1f,%.1f..%.1f,%.1f\n",
        atlas, prim, draw.vertices.size(), draw.indices.size(), unsigned{draw.texture.width},
        unsigned{draw.texture.height}, first.u, first.v, last.u, last.v, first.x, first.y, last.x,
        last.y);
    std::fflush(stdout);
}

void replacement_trace(int atlas, input::Action action, const std::string& label,
                       const gpu::Vertex& a, const gpu::Vertex& b) {
    if (!trace_on()) return;
    auto& seen = native().replacements;
    if (seen.size() > kTraceLimit) seen.clear();
    const unsigned code = static_cast<unsigned>(action);
    if (!seen.insert(std::to_string(atlas) + ":" + std::to_string(code) + ":" + label).second)
        return;
    std::printf(
        "[native-prompts] action=%u label=%s uv=%.1f,%.1f..%.1f,%.1f xy=%.1f,%.1f..%.1f,%.1f\n",
        code, label.c_str(), a.u, a.v, b.u, b.v, a.x, a.y, b.x, b.y);
    std::fflush(stdout);
}

std::optional<input::Action> sprite_action(int atlas, const gpu::Vertex& a, const gpu::Vertex& b) {
    return native_action(atlas, a.u, a.v, b.u, b.v);
}

}  // namespace

void enable_native(bool on) { native().enabled.store(on); }

bool native_enabled() { return native().enabled.load(); }

// Corners are in texels and may come in either order. On atlas 0, u 34 to 46 and v 2 to 14 is 12
// by 12 and lies in the slot 32 to 48, triangle; on atlas 1 the same cut-out is at u 138 to 150
// and v 146 to 158. A cut-out that crosses a slot border gives no action.
std::optional<input::Action> native_action(int atlas, float ua, float va, float ub, float vb) {
    // One infinite or NaN coordinate makes the sum non-finite, so a single test covers all four.
    if (!std::isfinite(ua + va + ub + vb) || atlas < 0 || atlas > 1) return std::nullopt;
    if (ua > ub) std::swap(ua, ub);
    if (va > vb) std::swap(va, vb);
    const float w = ub - ua;
    const float h = vb - va;
    if (atlas == 0)
        for (const Region& r : atlas0_regions)
            if (within(ua, ub, r.u0, r.u1) && within(va, vb, r.v0, r.v1) && w >= r.min_width &&
                h >= r.min_height)
                return r.action;
    const RowOrigin origin = row_origins[atlas];
    if (w < 6 || h < 6 || !within(va, vb, origin.v, origin.v + 16)) return std::nullopt;
    for (const Slot& slot : row_slots)
        if (within(ua, ub, origin.u + slot.u0, origin.u + slot.u1)) return slot.action;
    return std::nullopt;
}

AtlasFingerprints game_atlas_fingerprints() { return kGameFingerprints; }

// Answers found with the old fingerprints may no longer hold, so both caches are dropped along
// with them.
void set_atlas_fingerprints(const AtlasFingerprints& fingerprints) {
    Native& n = native();
    n.fingerprints = fingerprints;
    n.atlases.clear();
    n.recent.fill({});
}

// Makes all entries of the recent list stale at once, since native_atlas() accepts only those of
// the current frame. Relaxed order is enough, as the number publishes no other data.
void begin_native_frame() { native().frame.fetch_add(1, std::memory_order_relaxed); }

// Folds one bit per texel, alpha zero or not, row by row into the hash, so colours and degrees of
// opacity do not matter but the outline does. Texels past the end of the vector count as
// transparent. The block must fit the width, or columns run on into the next row; atlas_of_key()
// checks that.
std::uint64_t alpha_mask_hash(const std::vector<std::uint32_t>& texels, std::uint32_t width,
                              std::uint32_t x, std::uint32_t y) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (std::uint32_t row = y; row < y + kBlockHeight; ++row)
        for (std::uint32_t column = x; column < x + kBlockWidth; ++column) {
            const std::size_t at = std::size_t{row} * width + column;
            const std::uint64_t bit = at < texels.size() && (texels[at] >> 24) != 0 ? 1 : 0;
            hash = (hash ^ bit) * 0x100000001B3ull;
        }
    return hash;
}

std::size_t atlas_cache_size() { return native().atlases.size(); }

namespace {

int atlas_of_key(const gpu::TextureState& texture, const quorvex::GuestMemory& memory) {
    Native& n = native();
    const std::uint64_t key = gpu::texture_key(memory, texture);
    if (const auto found = n.atlases.find(key); found != n.atlases.end()) return found->second;
    int atlas = -1;
    std::vector<std::uint32_t> texels;
    bool decoded = false;
    try {
        decoded = gpu::decode_texture(memory, texture, texels);
    } catch (const quorvex::Error&) {
        decoded = false;  // an unmapped palette: no atlas
    }
    const std::uint32_t w = texture.width;
    const std::uint32_t h = texture.height;
    if (decoded && texels.size() >= std::size_t{w} * h && w >= kBlockWidth && h >= kBlockHeight) {
        // Atlas 0 is tested first and needs only the block itself; atlas 1 needs 208 by 160
        // texels, because its block starts at 104, 144 and ends there.
        if (alpha_mask_hash(texels, w, 0, 0) == n.fingerprints[0])
            atlas = 0;
        else if (w >= 208 && h >= 160 && alpha_mask_hash(texels, w, 104, 144) == n.fingerprints[1])
            atlas = 1;
    }
    if (n.atlases.size() > kCacheLimit) n.atlases.clear();
    n.atlases.emplace(key, atlas);
    if (trace_on() && atlas >= 0) {
        std::printf("[native-prompts] atlas=%d address=%08X key=%016llX\n", atlas, texture.address,
                    static_cast<unsigned long long>(key));
        std::fflush(stdout);
    }
    return atlas;
}

}  // namespace

int native_atlas(const gpu::TextureState& texture, const quorvex::GuestMemory& memory) {
    Native& n = native();
    const std::uint64_t frame = n.frame.load(std::memory_order_relaxed);
    const TextureIdentity identity = identity_of(texture, memory);
    for (const RecentTexture& r : n.recent)
        if (r.frame == frame && r.identity == identity) return r.atlas;
    const int atlas = atlas_of_key(texture, memory);
    // The list is a ring, so a ninth texture in a frame overwrites the first, which is then keyed
    // again on its next use.
    n.recent[n.next_recent] = {identity, frame, atlas};
    n.next_recent = (n.next_recent + 1) % kRecentTextures;
    return atlas;
}

// False means the draw is to be used as it stands and nothing was added to out; true means out has
// received the parts that take its place.
bool transform_native(const gpu::DrawCall& draw, const quorvex::GuestMemory& memory,
                      std::vector<gpu::DrawCall>& out) {
    if (!native_enabled() || !draw.through || draw.clear_mode || !draw.texture.enabled ||
        draw.vertices.empty())
        return false;
    const auto w = draw.texture.width;
    const auto h = draw.texture.height;
    if (w < 104 || w > 512 || h < 16 || h > 512) return false;
    if (trace_on()) probe_trace(draw, memory);
    const std::size_t count = draw.vertices.size();
    if (draw.prim != gpu::PrimitiveType::sprites || !draw.indices.empty() || count % 2 != 0)
        return false;
    // The atlas is not known yet, so the corners are tried on both; a draw without one matching
    // sprite is spared the texture key, which has to hash the texels.
    bool candidate = false;
    for (std::size_t i = 0; i + 1 < count && !candidate; i += 2)
        candidate = sprite_action(0, draw.vertices[i], draw.vertices[i + 1]) ||
                    sprite_action(1, draw.vertices[i], draw.vertices[i + 1]);
    if (!candidate) return false;
    const int atlas = native_atlas(draw.texture, memory);
    if (atlas < 0) return false;
    return replace_native_draw(draw, atlas, mapped_label, out, current_family());
}

// Keeps the painting order: sprites that stay are gathered in pending and closed off before each
// glyph. Sprites A, B, C with B a prompt become three draws: A, the glyph, C.
bool replace_native_draw(const gpu::DrawCall& draw, int atlas, const LabelFunction& label,
                         std::vector<gpu::DrawCall>& out, Family family) {
    // A part keeps only its own decoded vertices: the renderer takes the GE's vertex count and
    // the raw guest block before the vertex list, and both belong to the whole draw.
    const auto fresh = [&draw] {
        gpu::DrawCall pending = draw;
        pending.vertices.clear();
        pending.raw_vertices = nullptr;
        pending.raw_count = 0;
        return pending;
    };
    const auto counted = [](gpu::DrawCall part) {
        part.count = static_cast<std::uint32_t>(part.vertices.size());
        return part;
    };
    gpu::DrawCall pending = fresh();
    std::vector<gpu::DrawCall> built;
    bool replaced = false;
    for (std::size_t i = 0; i + 1 < draw.vertices.size(); i += 2) {
        const gpu::Vertex& a = draw.vertices[i];
        const gpu::Vertex& b = draw.vertices[i + 1];
        const std::optional<input::Action> action = sprite_action(atlas, a, b);
        const float width = std::fabs(b.x - a.x);
        const float height = std::fabs(b.y - a.y);
        // Sizes are on screen here, unlike the texel sizes in native_action(); sprites under 4 or
        // over 64 in either direction keep the game's picture.
        if (!action || width < 4 || height < 4 || width > 64 || height > 64) {
            pending.vertices.push_back(a);
            pending.vertices.push_back(b);
            continue;
        }
        if (!pending.vertices.empty()) {
            built.push_back(counted(std::move(pending)));
            pending = fresh();
        }
        const std::string text = label(*action);
        built.push_back(build_glyph(draw, a, b, text, family));
        replaced = true;
        replacement_trace(atlas, *action, text, a, b);
    }
    // out is filled only from here on, so a false return leaves it unchanged.
    if (!replaced) return false;
    if (!pending.vertices.empty()) built.push_back(counted(std::move(pending)));
    for (auto& d : built) out.push_back(std::move(d));
    return true;
}

namespace geometry {

void add_triangle(gpu::DrawCall& draw, float z, std::uint32_t colour, float x0, float y0, float x1,
                  float y1, float x2, float y2) {
    draw.vertices.push_back(vertex_at(x0, y0, z, colour));
    draw.vertices.push_back(vertex_at(x1, y1, z, colour));
    draw.vertices.push_back(vertex_at(x2, y2, z, colour));
}

void add_rect(gpu::DrawCall& draw, float z, std::uint32_t colour, float x, float y, float w,
              float h) {
    add_triangle(draw, z, colour, x, y, x + w, y, x, y + h);
    add_triangle(draw, z, colour, x + w, y, x + w, y + h, x, y + h);
}

// Offsets both ends by half the thickness at right angles: from (0,0) to (10,0) with thickness 2,
// ny is -1 and the band runs from y -1 to 1. Ends are cut square, and a line without length is
// skipped because the length is a divisor.
void add_line(gpu::DrawCall& draw, float z, std::uint32_t colour, float xa, float ya, float xb,
              float yb, float thickness) {
    const float length = std::hypot(xb - xa, yb - ya);
    if (length == 0) return;
    const float nx = (yb - ya) * thickness / (2 * length);
    const float ny = (xa - xb) * thickness / (2 * length);
    add_triangle(draw, z, colour, xa - nx, ya - ny, xb - nx, yb - ny, xa + nx, ya + ny);
    add_triangle(draw, z, colour, xb - nx, yb - ny, xb + nx, yb + ny, xa + nx, ya + ny);
}

// Thickness 0 or less fills the disc as a fan from the centre; otherwise 20 lines form a ring
// centred on the radius, so radius 10 and thickness 2 cover about 9 to 11.
void add_circle(gpu::DrawCall& draw, float z, std::uint32_t colour, float cx, float cy, float r,
                float thickness) {
    constexpr int segments = 20;
    const auto point = [&](int k) {
        const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / segments;
        return std::pair{cx + r * std::cos(angle), cy + r * std::sin(angle)};
    };
    for (int k = 0; k < segments; ++k) {
        const auto [x0, y0] = point(k);
        const auto [x1, y1] = point(k + 1);
        if (thickness <= 0)
            add_triangle(draw, z, colour, cx, cy, x0, y0, x1, y1);
        else
            add_line(draw, z, colour, x0, y0, x1, y1, thickness);
    }
}

// Each character takes 3 by 5 cells plus one empty column between neighbours, so n characters need
// 4n - 1 columns. Three characters in a 22 by 10 box need 11 columns and get a cell of min(10 / 5,
// 22 / 11) = 2; the text is then centred. Empty text is replaced by two dashes.
void add_key_text(gpu::DrawCall& draw, float z, std::uint32_t colour, std::string_view text,
                  float x, float y, float w, float h) {
    const std::string k = text.empty() ? std::string("--") : compact_key(text);
    const float n = static_cast<float>(k.size());
    const float big_n = 4 * n - 1;
    const float p = std::min(h / 5, w / std::max(big_n, 1.0f));
    const float sx = x + (w - big_n * p) / 2;
    const float sy = y + (h - 5 * p) / 2;
    for (std::size_t i = 0; i < k.size(); ++i) {
        // Fifteen bits are used, row by row: bit 14 is the top left cell and bit 0 the bottom
        // right.
        const std::uint16_t glyph = key_pixels(k[i]);
        for (int r = 0; r < 5; ++r)
            for (int j = 0; j < 3; ++j)
                if ((glyph >> (14 - 3 * r - j)) & 1)
                    add_rect(draw, z, colour, sx + (4 * static_cast<float>(i) + j) * p, sy + r * p,
                             p, p);
    }
}

// Any label other than the three tested is drawn as a triangle, so callers must pass a known one.
void add_face_symbol(gpu::DrawCall& draw, float z, std::uint32_t colour, std::string_view label,
                     float cx, float cy, float r, float t) {
    if (label == "Cross") {
        add_line(draw, z, colour, cx - r, cy - r, cx + r, cy + r, t);
        add_line(draw, z, colour, cx + r, cy - r, cx - r, cy + r, t);
    } else if (label == "Circle") {
        add_circle(draw, z, colour, cx, cy, 0.78f * r, t);
    } else if (label == "Square") {
        const float q = 0.72f * r;
        add_line(draw, z, colour, cx - q, cy - q, cx + q, cy - q, t);
        add_line(draw, z, colour, cx + q, cy - q, cx + q, cy + q, t);
        add_line(draw, z, colour, cx + q, cy + q, cx - q, cy + q, t);
        add_line(draw, z, colour, cx - q, cy + q, cx - q, cy - q, t);
    } else {
        add_line(draw, z, colour, cx, cy - r, cx + r, cy + 0.75f * r, t);
        add_line(draw, z, colour, cx + r, cy + 0.75f * r, cx - r, cy + 0.75f * r, t);
        add_line(draw, z, colour, cx - r, cy + 0.75f * r, cx, cy - r, t);
    }
}

}  // namespace geometry

namespace {

struct FaceSymbol {
    std::string_view label;
    std::uint32_t colour;
};
// Each label here needs its shape in add_face_symbol(). Alpha is absent, because glyph_triangles()
// adds the prompt's own.
constexpr FaceSymbol face_symbols[] = {
    {"Cross", 0x5CB2EE}, {"Circle", 0xEE5C69}, {"Square", 0xDD70B9}, {"Triangle", 0x78D087}};

struct Letter {
    char letter;
    std::uint32_t xbox;
};
// Nintendo uses this table only to recognise the letters; the colours are for Xbox.
constexpr Letter xbox_letters[] = {
    {'A', 0x46B85E}, {'B', 0xD94143}, {'X', 0x448BD8}, {'Y', 0xDABC3D}};

struct PillColours {
    Family family;
    std::uint32_t body;
    std::uint32_t stripe;  // 0xFFFFFFFF: the source colour
};
constexpr std::uint32_t kSource = 0xFFFFFFFF;
constexpr PillColours pill_colours[] = {
    {Family::nintendo, 0x3C444A, 0x848D92},
    {Family::xbox, 0x31393E, 0x7D898F},
    {Family::playstation, 0xD7DADE, 0xFFFFFF},
    {Family::generic, 0x202D20, kSource},
};

// Yields one to four parts: "W|A" gives two, a text without a bar gives one, and whatever follows
// a fourth bar is dropped. Four is also the number of places glyph_triangles() has.
std::vector<std::string> split_directions(std::string_view rest) {
    std::vector<std::string> parts;
    while (parts.size() < 4) {
        const std::size_t bar = rest.find('|');
        parts.emplace_back(rest.substr(0, bar));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    return parts;
}

}  // namespace

namespace {

gpu::DrawCall glyph_triangles(const gpu::DrawCall& draw, const gpu::Vertex& first,
                              const gpu::Vertex& second, std::string_view label, Family family);

}  // namespace

gpu::DrawCall build_glyph(const gpu::DrawCall& draw, const gpu::Vertex& first,
                          const gpu::Vertex& second, std::string_view label, Family family) {
    gpu::DrawCall g = glyph_triangles(draw, first, second, label, family);
    // The renderer draws `count` vertices when it is set.
    g.count = static_cast<std::uint32_t>(g.vertices.size());
    return g;
}

namespace {

gpu::DrawCall glyph_triangles(const gpu::DrawCall& draw, const gpu::Vertex& first,
                              const gpu::Vertex& second, std::string_view label, Family family) {
    using namespace geometry;
    // Starts from a copy, so that draw state not reset below carries over to the glyph.
    gpu::DrawCall g = draw;
    g.vertices.clear();
    g.indices.clear();
    g.prim = gpu::PrimitiveType::triangles;
    g.texture.enabled = false;
    g.lighting = false;
    g.has_vertex_color = true;
    // add_line() winds its triangles opposite to add_rect(), so culling would lose one of the two.
    g.cull = false;
    g.vertex_type = 0;
    g.raw_vertices = nullptr;
    g.raw_count = 0;

    const float x0 = std::min(first.x, second.x);
    const float y0 = std::min(first.y, second.y);
    const float w = std::fabs(second.x - first.x);
    const float h = std::fabs(second.y - first.y);
    const float z = first.z;
    // The margin leaves room for shadows moved by f, so that the pill's shadow ends at the
    // sprite's edge. A 20 by 16 sprite gives f = 0.8 and an inner box of 18.4 by 14.4.
    const float f = 0.05f * std::min(w, h);
    const float l = x0 + f;
    const float t = y0 + f;
    const float wi = w - 2 * f;
    const float hi = h - 2 * f;
    const float cx = l + wi / 2;
    const float cy = t + hi / 2;
    const float m = std::min(wi, hi);
    const float rho = 0.27f * m;

    // The colour of the second corner stands for the sprite; its alpha goes into each glyph
    // colour, so the glyph fades with the prompt it replaces.
    const std::uint32_t source = draw.has_vertex_color ? second.color : draw.material_ambient;
    const std::uint32_t alpha = source & 0xFF000000u;
    const auto c = [alpha](std::uint32_t value) { return alpha | (value & 0xFFFFFFu); };
    const std::uint32_t white = c(0xFFFFFF);
    const bool keyboard = family == Family::keyboard;

    // The prefix is tested before the family, so this layout serves all of them. Parts go up,
    // left, down, right: "D:W|A|S|D" puts W on top and D at the right, and missing parts leave
    // their place empty.
    if (label.starts_with("D:")) {
        const std::vector<std::string> parts = split_directions(label.substr(2));
        const float centres[4][2] = {{cx, cy - 0.31f * hi},
                                     {cx - 0.27f * wi, cy},
                                     {cx, cy + 0.31f * hi},
                                     {cx + 0.27f * wi, cy}};
        const float kw = 0.24f * wi;
        const float kh = 0.24f * hi;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::string k = compact_key(parts[i]);
            const float px = centres[i][0] - kw / 2;
            const float py = centres[i][1] - kh / 2;
            add_rect(g, z, c(0x182024), px + f, py + f, kw, kh);
            add_rect(g, z, c(keyboard ? 0xE8ECEE : 0x3C454A), px, py, kw - f, kh - f);
            add_key_text(g, z, source, k, px + 0.5f * f, py + 0.5f * f, kw - 1.5f * f,
                         kh - 1.5f * f);
        }
        return g;
    }

    if (keyboard) {
        // Minimum sizes keep shadow and rim visible on small sprites: a shorter inner side of 14.4
        // gives a shadow of 1.3, but anything under about 7.8 gets 0.7.
        const float d = std::max(0.09f * m, 0.7f);
        const float wc = wi - d;
        const float hc = hi - d;
        // The layers share one z, so they are added from back to front: shadow, rim, face,
        // highlight, text.
        add_rect(g, z, c(0x151A1D), l + d, t + d, wc, hc);
        add_rect(g, z, c(0x848E94), l, t, wc, hc);
        const float e = std::max(0.045f * m, 0.45f);
        add_rect(g, z, c(0xF1F3F2), l + e, t + e, wc - 2 * e, hc - 2 * e);
        add_rect(g, z, white, l + e, t + e, wc - 2 * e, 0.7f * e);
        add_key_text(g, z, c(0x212A2F), label, l + 2 * e, t + 2 * e, wc - 4 * e, hc - 4 * e);
        return g;
    }

    const float line = std::max(0.06f * m, 0.5f);
    const float disc = 1.18f * rho;
    if (family == Family::playstation)
        for (const FaceSymbol& symbol : face_symbols)
            if (label == symbol.label) {
                add_circle(g, z, c(0x272B31), cx, cy, disc, 0);
                add_circle(g, z, c(0xC8CBD0), cx, cy, disc, line);
                add_face_symbol(g, z, c(symbol.colour), label, cx, cy, 0.8f * rho, line);
                return g;
            }
    // Needs exactly one character from the table, so a two-letter label, or a single letter such
    // as L, goes on to the pill, as do PlayStation labels that are not one of the four symbols.
    if ((family == Family::xbox || family == Family::nintendo) && label.size() == 1)
        for (const Letter& letter : xbox_letters)
            if (label[0] == letter.letter) {
                const float s = std::max(0.055f * m, 0.45f);
                add_circle(g, z, c(0x181C20), cx, cy, disc, 0);
                add_circle(g, z, c(0x7B858B), cx, cy, disc, s);
                add_circle(g, z, c(family == Family::xbox ? letter.xbox : 0x3C444A), cx, cy,
                           0.9f * rho, 0);
                add_key_text(g, z, family == Family::xbox ? white : c(0xF0F2F3), label,
                             cx - 0.48f * rho, cy - 0.42f * rho, 0.96f * rho, 0.84f * rho);
                return g;
            }
    // These stand for a family without an entry in the table.
    std::uint32_t body = 0x202D20;
    std::uint32_t stripe = kSource;
    for (const PillColours& colours : pill_colours)
        if (colours.family == family) {
            body = colours.body;
            stripe = colours.stripe;
        }
    const std::uint32_t v = stripe == kSource ? source : c(stripe);
    add_rect(g, z, c(0x13181B), l + f, t + f, wi, hi);
    add_rect(g, z, c(body), l, t, wi - f, hi - f);
    add_rect(g, z, v, l, t, line, hi - f);
    add_rect(g, z, v, l, t, wi - f, line);
    add_key_text(g, z, c(family == Family::playstation ? 0x32373D : 0xF1F3F4), label,
                 l + 1.5f * line, t + 1.5f * line, wi - f - 3 * line, hi - f - 3 * line);
    return g;
}

}  // namespace

}  // namespace varnel::tq::controller_prompts
