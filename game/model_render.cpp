// The model viewer's CPU rasteriser: turns the scene about the vertical axis through the middle
// of its bounds, fits its height into the picture, and fills triangles with a depth buffer,
// texture look-up and a fixed light; no blending.

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/model.h"

namespace varnel::tq::model {
namespace {

// sx and sy are pixel positions with y pointing down, and q grows towards the viewer. The colour
// channels run from 0 to 255 with the light already applied, except to alpha.
struct Projected {
    float sx, sy, q;
    float r, g, b, a;
    float u, v;
};

// Position and texture coordinates must also stay below one million in magnitude; normals need
// only be finite. Non-finite values must not reach the integer conversions of the fill loop.
bool vertex_valid(const Vertex& v) {
    const float values[8] = {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v};
    for (const float f : values)
        if (!std::isfinite(f)) return false;
    for (const float f : {v.x, v.y, v.z, v.u, v.v})
        if (std::fabs(f) >= 1000000.0f) return false;
    return true;
}

// Repeating keeps the fraction, so 1.25 becomes 0.25 and -0.25 becomes 0.75; otherwise the edge
// texel is held outside 0 to 1. The result can be exactly 1, which is why the look-up limits the
// column and row.
float wrap_coordinate(float t, bool repeat) {
    if (repeat) return t - std::floor(t);
    return std::clamp(t, 0.0f, 1.0f);
}

// The weighted sum written from the first corner, so that a value equal at all three corners
// comes out exactly.
float lerp(float a, float b, float c, float wb, float wc) {
    return a + wb * (b - a) + wc * (c - a);
}

std::uint32_t clamp_channel(float value) {
    return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 255.0f));
}

}  // namespace

// An unusable size or angle gives an empty vector; other calls give width times height pixels,
// rows from the top, with 0 where nothing was drawn. Red sits in the lowest byte and alpha in the
// highest.
std::vector<std::uint32_t> render(const Scene& scene, std::uint32_t width, std::uint32_t height,
                                  float yaw) {
    if (width == 0 || height == 0 || width > 1024 || height > 1024 || !std::isfinite(yaw))
        return {};
    const std::size_t count = std::size_t{width} * height;
    std::vector<std::uint32_t> pixels(count, 0);
    std::vector<float> depth(count, std::numeric_limits<float>::infinity());

    constexpr float inf = std::numeric_limits<float>::infinity();
    float lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
    for (const Mesh& mesh : scene.meshes)
        for (const Vertex& v : mesh.vertices) {
            if (!vertex_valid(v)) return pixels;
            const float p[3] = {v.x, v.y, v.z};
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], p[i]);
                hi[i] = std::max(hi[i], p[i]);
            }
        }
    // The negated test also catches a scene without vertices, where the bounds are still infinite
    // and the difference is minus infinity. Flat models stop here too, before their height becomes
    // a divisor.
    if (!(hi[1] - lo[1] >= 0.001f)) return pixels;

    const float cx = (lo[0] + hi[0]) * 0.5f, cy = (lo[1] + hi[1]) * 0.5f,
                cz = (lo[2] + hi[2]) * 0.5f;
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    // Takes the smaller of two scales and measures the footprint by its diagonal, so the size
    // stays the same at every yaw. In a 200 by 100 picture, a model 2 high with a 3 by 4 footprint
    // gets min(94 / 2, 180 / 5) = 36 pixels per unit.
    const float k =
        std::min(fh * 0.94f / (hi[1] - lo[1]),
                 fw * 0.9f / std::max(0.001f, std::hypot(hi[0] - lo[0], hi[2] - lo[2])));
    const float cs = std::cos(yaw), sn = std::sin(yaw);

    const auto project = [&](const Vertex& v) {
        const float x = v.x - cx, z = v.z - cz;
        Projected p;
        p.sx = (z * sn + x * cs) * k + fw * 0.5f;
        p.sy = fh * 0.5f - (v.y - cy) * k;
        p.q = z * cs - x * sn;
        const float nx = v.nz * sn + v.nx * cs, nz = v.nz * cs - v.nx * sn;
        const float length = std::sqrt(nx * nx + v.ny * v.ny + nz * nz);
        // The normal is turned with the model, so the light stays fixed to the viewer: above, to
        // the left and in front. Brightness runs from 0.65 to about 1; a normal of nearly no
        // length gets 1 instead of a division by zero.
        const float shade =
            length > 0.0001f
                ? 0.35f * std::max(0.0f, (0.5f * v.ny - 0.35f * nx + 0.79f * nz) / length) + 0.65f
                : 1.0f;
        p.r = static_cast<float>(v.colour & 0xFF) * shade;
        p.g = static_cast<float>((v.colour >> 8) & 0xFF) * shade;
        p.b = static_cast<float>((v.colour >> 16) & 0xFF) * shade;
        p.a = static_cast<float>(v.colour >> 24);
        p.u = v.u;
        p.v = v.v;
        return p;
    };

    for (const Mesh& mesh : scene.meshes) {
        if (mesh.vertices.size() <= 2) continue;
        // Texels count only when their number matches the stated size exactly; otherwise the mesh
        // is drawn in its vertex colours alone.
        const bool textured =
            mesh.texture_width != 0 && mesh.texture_height != 0 &&
            mesh.texels.size() == std::size_t{mesh.texture_width} * mesh.texture_height;
        for (std::size_t t = 0; t + 2 < mesh.vertices.size(); t += 3) {
            const Projected a = project(mesh.vertices[t]);
            const Projected b = project(mesh.vertices[t + 1]);
            const Projected c = project(mesh.vertices[t + 2]);
            // Twice the signed area. Dividing the weights by it cancels the sign, so triangles of
            // either winding are filled and no back faces are dropped.
            const float area = (b.sx - a.sx) * (c.sy - a.sy) - (b.sy - a.sy) * (c.sx - a.sx);
            if (std::fabs(area) < 0.00001f) continue;
            const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.sx, b.sx, c.sx}))));
            const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.sy, b.sy, c.sy}))));
            const int x1 = std::min(static_cast<int>(width),
                                    static_cast<int>(std::ceil(std::max({a.sx, b.sx, c.sx}))));
            const int y1 = std::min(static_cast<int>(height),
                                    static_cast<int>(std::ceil(std::max({a.sy, b.sy, c.sy}))));
            for (int y = y0; y < y1; ++y) {
                const float py = static_cast<float>(y) + 0.5f;
                for (int x = x0; x < x1; ++x) {
                    const float px = static_cast<float>(x) + 0.5f;
                    const float wa = ((b.sx - px) * (c.sy - py) - (b.sy - py) * (c.sx - px)) / area;
                    const float wb = ((c.sx - px) * (a.sy - py) - (c.sy - py) * (a.sx - px)) / area;
                    const float wc = 1.0f - wa - wb;
                    if (wa < 0.0f || wb < 0.0f || wc < 0.0f) continue;
                    const std::size_t at = std::size_t(y) * width + std::size_t(x);
                    const float q = lerp(a.q, b.q, c.q, wb, wc);
                    // -q shrinks towards the viewer. The strict comparison lets the first triangle
                    // drawn keep a pixel at equal depth.
                    if (!(-q < depth[at])) continue;
                    float r = lerp(a.r, b.r, c.r, wb, wc);
                    float g = lerp(a.g, b.g, c.g, wb, wc);
                    float bl = lerp(a.b, b.b, c.b, wb, wc);
                    float al = lerp(a.a, b.a, c.a, wb, wc);
                    if (textured) {
                        const float u =
                            wrap_coordinate(lerp(a.u, b.u, c.u, wb, wc), mesh.wrap_u == 0);
                        const float v =
                            wrap_coordinate(lerp(a.v, b.v, c.v, wb, wc), mesh.wrap_v == 0);
                        const std::uint32_t column = std::min(
                            static_cast<std::uint32_t>(static_cast<float>(mesh.texture_width) * u),
                            mesh.texture_width - 1);
                        const std::uint32_t row = std::min(
                            static_cast<std::uint32_t>(static_cast<float>(mesh.texture_height) * v),
                            mesh.texture_height - 1);
                        const std::uint32_t texel =
                            mesh.texels[std::size_t{row} * mesh.texture_width + column];
                        const float tr = static_cast<float>(texel & 0xFF);
                        const float tg = static_cast<float>((texel >> 8) & 0xFF);
                        const float tb = static_cast<float>((texel >> 16) & 0xFF);
                        const float ta = static_cast<float>(texel >> 24);
                        // Function 3 takes the texel as it is, dropping vertex colour and light;
                        // other values multiply, with 255 as the neutral factor.
                        if (mesh.texture_function == 3) {
                            r = tr, g = tg, bl = tb, al = ta;
                        } else {
                            r = tr * r / 255.0f, g = tg * g / 255.0f, bl = tb * bl / 255.0f;
                            al = ta * al / 255.0f;
                        }
                    }
                    // Tested before the depth is written, so a rejected pixel leaves no depth
                    // behind and a triangle further back can still show through. Alpha below 1 is
                    // rejected even when the reference is 0.
                    if (al <= static_cast<float>(mesh.alpha_reference) || al < 1.0f) continue;
                    pixels[at] = clamp_channel(r) | clamp_channel(g) << 8 |
                                 clamp_channel(bl) << 16 | clamp_channel(al) << 24;
                    depth[at] = -q;
                }
            }
        }
    }
    return pixels;
}

}  // namespace varnel::tq::model
