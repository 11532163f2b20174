#pragma once
// Replacement of the game's own button prompts: sprite draws cut from the game's two glyph
// atlases are recognised as the renderer submits them and each glyph becomes untextured
// triangles showing the player's real binding (key caps, face discs, pills, direction
// clusters), lettered in the 3 x 5 pixel font. Main thread only, except the enable flag.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/controller_prompts.h"
#include "gpu/ge/draw_call.h"
#include "input/bindings.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel::tq::controller_prompts {

void enable_native(bool on);
bool native_enabled();

// The input action whose glyph an atlas holds at this UV rectangle (either corner order).
std::optional<input::Action> native_action(int atlas, float ua, float va, float ub, float vb);

// 0 or 1 for the game's glyph atlases, -1 for any other texture; cached by texture key. The
// texture key hashes the texels, so it is taken once per texture state and frame: a texture
// changed in place mid-frame is seen from the next frame on.
int native_atlas(const gpu::TextureState& texture, const quorvex::GuestMemory& memory);
// Called once per presented game frame (the frame hub does): the next draw of each texture takes
// its key again.
void begin_native_frame();

// The alpha-mask fingerprints of the two atlases (a 104 x 16 block at (0, 0) for atlas 0 and at
// (104, 144) for atlas 1). Tests put in the fingerprints of their own textures; the cache is
// emptied with every change.
using AtlasFingerprints = std::array<std::uint64_t, 2>;
AtlasFingerprints game_atlas_fingerprints();
void set_atlas_fingerprints(const AtlasFingerprints& fingerprints);
// FNV-1a over the alpha mask of the 104 x 16 texels at (x, y) of a width-wide texture.
std::uint64_t alpha_mask_hash(const std::vector<std::uint32_t>& texels, std::uint32_t width,
                              std::uint32_t x, std::uint32_t y);
// Entries of the atlas cache now.
std::size_t atlas_cache_size();

// The draw-hook step: true when `out` holds the draws that replace `draw`.
bool transform_native(const gpu::DrawCall& draw, const quorvex::GuestMemory& memory,
                      std::vector<gpu::DrawCall>& out);

using LabelFunction = std::function<std::string(input::Action)>;
bool replace_native_draw(const gpu::DrawCall& draw, int atlas, const LabelFunction& label,
                         std::vector<gpu::DrawCall>& out, Family family);
gpu::DrawCall build_glyph(const gpu::DrawCall& draw, const gpu::Vertex& first,
                          const gpu::Vertex& second, std::string_view label, Family family);

// Geometry builders: each appends triangles at depth z (w 1, no normal, no UV) in `colour`.
namespace geometry {
void add_triangle(gpu::DrawCall& draw, float z, std::uint32_t colour, float x0, float y0, float x1,
                  float y1, float x2, float y2);
void add_rect(gpu::DrawCall& draw, float z, std::uint32_t colour, float x, float y, float w,
              float h);
void add_line(gpu::DrawCall& draw, float z, std::uint32_t colour, float xa, float ya, float xb,
              float yb, float thickness);
// A thickness of 0 or less fills the circle.
void add_circle(gpu::DrawCall& draw, float z, std::uint32_t colour, float cx, float cy, float r,
                float thickness);
void add_key_text(gpu::DrawCall& draw, float z, std::uint32_t colour, std::string_view text,
                  float x, float y, float w, float h);
void add_face_symbol(gpu::DrawCall& draw, float z, std::uint32_t colour, std::string_view label,
                     float cx, float cy, float r, float thickness);
}  // namespace geometry

}  // namespace varnel::tq::controller_prompts
