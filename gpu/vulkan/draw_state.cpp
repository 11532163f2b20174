// The host form of a draw's render state.

#include "gpu/vulkan/draw_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/vulkan/perf.h"
#include "profile/env.h"

namespace varnel::gpu {
namespace {

// Turns one guest draw into the values its host draw needs: pipeline key, push constants, uniform
// blocks, viewport, scissor and blend constants. Some results feed others: the switches go into
// the push constants, the key decides the blend constants, and the material block is copied into
// the object block. The blocks are plain float arrays filled by fixed index, so the shaders that
// read them must agree on each position. UniformCache is the part that remembers earlier draws; it
// counts a block as written as soon as it answers true, so the caller has to write it then.
struct Switches {
    bool no_lighting = env_set("NO_LIGHTING");
    bool no_fog = env_set("NO_FOG");
    bool no_depth = env_set("NO_DEPTH");
    bool no_cull = env_set("NO_CULL");
    bool no_alpha_variants = env_set("NO_ALPHA_VARIANTS");
    bool no_texture_clamp = env_set("NO_TEXTURE_CLAMP");
};

const Switches& switches() {
    static const Switches s;
    return s;
}

// The host has one blend constant, while the guest has a fixed colour for each factor. White and
// black become plain one and zero, which leaves the constant to the other factor: with A 0xFFFFFF
// and B 0x808080 the source turns into one and the constant can hold B. The top byte of the colour
// is ignored.
std::uint32_t fixed_factor(std::uint32_t code, std::uint32_t color) {
    if (code != factor_fixed) return code;
    if ((color & 0xFFFFFF) == 0xFFFFFF) return factor_one;
    if ((color & 0xFFFFFF) == 0) return factor_zero;
    return code;
}

// Red, green and blue of a guest colour word, each over 255.
void put_rgb(float* out, std::uint32_t color) {
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>((color >> (8 * i)) & 0xFF) / 255.0f;
}

void put_rgb1(float* out, std::uint32_t color) {
    put_rgb(out, color);
    out[3] = 1.0f;
}

}  // namespace

DrawSwitches draw_switches(const DrawCall& draw) {
    const Switches& s = switches();
    // Through and clear draws get neither lighting nor fog. NO_LIGHTING turns fog off as well,
    // while the material switch depends on the draw alone.
    const bool flat = draw.through || draw.clear_mode;
    return {draw.lighting && !s.no_lighting && !flat,
            draw.fog.enabled && !s.no_lighting && !s.no_fog && !flat, uses_material_color(draw)};
}

PipelineKey pipeline_key_for(const DrawCall& draw) {
    const Switches& s = switches();
    PipelineKey key;
    const bool all_alpha = s.no_alpha_variants || perf::alternate_off(perf::NewPath::alpha);
    key.direct_vertices = draw.raw_vertices != nullptr;
    if (draw.clear_mode) {
        // Vulkan writes depth only while the depth test is enabled, so a clear keeps the test on
        // with "always" and lets the write flag decide.
        key.depth_test = true;
        key.depth_write = (draw.clear_flags & 4) != 0;
        key.depth_func = compare_always;
        // Bit 0 of the clear flags covers red, green and blue (7) and bit 1 covers alpha (8):
        // flags 3 give mask 15, flags 2 give 8.
        key.color_mask = ((draw.clear_flags & 1) ? 7u : 0u) | ((draw.clear_flags & 2) ? 8u : 0u);
        key.alpha_test = all_alpha;
        return key;
    }
    key.blend = draw.blend.enabled;
    key.src_factor = fixed_factor(draw.blend.src, draw.blend.fix_a);
    key.dst_factor = fixed_factor(draw.blend.dst, draw.blend.fix_b);
    // Two fixed colours still fit one constant when they are complements. With A 0x404040 and B
    // 0xBFBFBF the sum is 0xFFFFFF, so the destination becomes one minus the constant, and the
    // constant is A because the source factor is still the fixed one.
    if (key.src_factor == factor_fixed && key.dst_factor == factor_fixed &&
        ((draw.blend.fix_a + draw.blend.fix_b) & 0xFFFFFF) == 0xFFFFFF) {
        key.dst_factor = factor_one_minus_constant;
    }
    key.blend_op = draw.blend.equation;
    key.depth_test = draw.depth.test && !draw.through && !s.no_depth;
    key.depth_write = draw.depth.write;
    key.depth_func = draw.depth.function;
    key.cull = draw.cull && !draw.through && draw.prim != PrimitiveType::sprites && !s.no_cull;
    key.clockwise = draw.cull_face != 0;
    key.color_mask = 0xF;
    // "Always" passes every fragment, so only it can skip the alpha-test variant; "never" needs
    // the variant to discard everything.
    key.alpha_test =
        all_alpha || (draw.alpha_test.enabled && draw.alpha_test.function != compare_always);
    return key;
}

std::array<float, 4> blend_constants(const PipelineKey& key, const DrawCall& draw) {
    std::array<float, 4> out{};
    // Must be given the finished key, since fixed_factor may have turned the source into one or
    // zero and so left the constant to B.
    put_rgb1(out.data(), key.src_factor == factor_fixed ? draw.blend.fix_a : draw.blend.fix_b);
    return out;
}

Viewport viewport_for(const DrawCall& draw, float width, float height) {
    const ViewportState& v = draw.viewport;
    Viewport out;
    if (draw.through || v.scale_x == 0 || v.scale_y == 0) {
        out.width = width;
        out.height = height;
        return out;
    }
    // The guest places the picture by centre and half size in 480x272 units. Centre 2048, offset
    // 1808 and scale 240 give x 0 and the full width. A negative scale_y is kept: centre 2048,
    // offset 1912 and scale -136 give y = height and a height of -height, which Vulkan takes as a
    // vertical flip.
    out.x = (v.center_x - v.offset_x - v.scale_x) * width / 480.0f;
    out.y = (v.center_y - v.offset_y - v.scale_y) * height / 272.0f;
    out.width = 2.0f * v.scale_x * width / 480.0f;
    out.height = 2.0f * v.scale_y * height / 272.0f;
    // Without a depth scale the default range 0 to 1 stays. A negative scale gives a minimum above
    // the maximum, which reverses depth.
    if (v.scale_z != 0) {
        out.min_depth = std::clamp((v.center_z - v.scale_z) / 65535.0f, 0.0f, 1.0f);
        out.max_depth = std::clamp((v.center_z + v.scale_z) / 65535.0f, 0.0f, 1.0f);
    }
    return out;
}

Scissor scissor_for(const ViewportState& viewport, float width, float height,
                    const Squeeze* squeeze) {
    // Guest scissor corners are inclusive, so the far edge gets one added: 0 to 479 becomes 0 to
    // 480. A far corner before the near one is raised to it, which leaves one guest pixel rather
    // than a negative size.
    const std::uint32_t x1 = std::min<std::uint32_t>(viewport.scissor_x1, 479);
    const std::uint32_t y1 = std::min<std::uint32_t>(viewport.scissor_y1, 271);
    const std::uint32_t x2 = std::min<std::uint32_t>(std::max(viewport.scissor_x2, x1), 479) + 1;
    const std::uint32_t y2 = std::min<std::uint32_t>(std::max(viewport.scissor_y2, y1), 271) + 1;
    float xs[2] = {float(x1), float(x2)}, ys[2] = {float(y1), float(y2)};
    for (int i = 0; i < 2; ++i) {
        if (squeeze != nullptr) {
            xs[i] = squeeze_x(*squeeze, xs[i]);
            ys[i] = squeeze_y(*squeeze, ys[i]);
        }
        // Each edge is rounded by itself and the size is taken from the rounded edges, so
        // neighbouring scissors meet without a gap. At width 1280, guest pixels 100 to 199 become
        // 267 to 533, and a scissor that starts at 200 starts at 533 too.
        xs[i] = std::clamp(std::round(xs[i] * width / 480.0f), 0.0f, width);
        ys[i] = std::clamp(std::round(ys[i] * height / 272.0f), 0.0f, height);
    }
    Scissor out;
    out.x = static_cast<std::int32_t>(xs[0]);
    out.y = static_cast<std::int32_t>(ys[0]);
    out.width = static_cast<std::uint32_t>(std::max(xs[1], xs[0]) - xs[0]);
    out.height = static_cast<std::uint32_t>(std::max(ys[1], ys[0]) - ys[0]);
    return out;
}

std::array<float, 16> multiply_matrices(const float* a, const float* b) {
    std::array<float, 16> out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[i * 4 + k] * b[k * 4 + j];
            out[i * 4 + j] = sum;
        }
    }
    return out;
}

LightsBlock lights_block(const DrawCall& draw) {
    LightsBlock b{};
    const LightingState& l = draw.lights;
    put_rgb(&b[0], l.ambient_color);
    b[3] = static_cast<float>(l.ambient_alpha & 0xFF) / 255.0f;
    b[4] = draw.fog.far;
    b[5] = draw.fog.distance;
    put_rgb1(&b[8], draw.fog.color);
    // Each property is an array of four 4-float vectors, one per light, so light i sits 4 * i
    // floats past the property's start. The fourth float carries the enabled flag, type or kind;
    // the last specular ends at float 123, which fills the 496 bytes.
    for (int i = 0; i < 4; ++i) {
        const LightState& light = l.lights[i];
        float* position = &b[12 + 4 * i];
        std::copy_n(light.position, 3, position);
        position[3] = light.enabled ? 1.0f : 0.0f;
        float* direction = &b[28 + 4 * i];
        std::copy_n(light.direction, 3, direction);
        direction[3] = static_cast<float>(light.type);
        float* attenuation = &b[44 + 4 * i];
        std::copy_n(light.attenuation, 3, attenuation);
        attenuation[3] = static_cast<float>(light.kind);
        b[60 + 4 * i] = light.spot_exponent;
        b[61 + 4 * i] = light.spot_cutoff;
        put_rgb1(&b[76 + 4 * i], light.ambient);
        put_rgb1(&b[92 + 4 * i], light.diffuse);
        put_rgb1(&b[108 + 4 * i], light.specular);
    }
    return b;
}

MaterialBlock material_block(const DrawCall& draw) {
    const LightingState& l = draw.lights;
    MaterialBlock m{};
    put_rgb(m[0].data(), l.material_emissive);
    m[0][3] = l.specular_power;
    for (int i = 0; i < 4; ++i) {
        m[1][i] = static_cast<float>((draw.material_ambient >> (8 * i)) & 0xFF) / 255.0f;
    }
    put_rgb(m[2].data(), l.material_diffuse);
    m[2][3] = static_cast<float>(l.light_mode);
    put_rgb(m[3].data(), l.material_specular);
    m[3][3] = l.reverse_normals ? 1.0f : 0.0f;
    return m;
}

ObjectBlock object_block(const DrawCall& draw, const MaterialBlock& material) {
    ObjectBlock b{};
    std::copy_n(draw.world, 16, b.begin());
    b[16] = 1.0f;
    b[17] = draw.has_vertex_color ? 1.0f : 0.0f;
    b[18] = 0.0f;
    b[19] = static_cast<float>(draw.lights.material_update);
    for (int i = 0; i < 4; ++i) std::copy_n(material[i].begin(), 4, b.begin() + 20 + 4 * i);
    return b;
}

PushBlock push_constants(const DrawCall& draw, const DrawSwitches& on) {
    PushBlock p{};
    // Vectors are rows here, so the world matrix comes first and the projection last; another
    // order would give a different transform.
    const auto world_view = multiply_matrices(draw.world, draw.view);
    const auto wvp = multiply_matrices(world_view.data(), draw.projection);
    std::copy(wvp.begin(), wvp.end(), p.begin());
    p[16] = 480.0f;
    p[17] = 272.0f;
    p[18] = draw.through ? 1.0f : 0.0f;
    p[19] = (on.lighting ? 2.0f : 0.0f) + (on.fog ? 1.0f : 0.0f);
    const TextureState& t = draw.texture;
    if (t.enabled && !draw.clear_mode) {
        const bool clamp = !switches().no_texture_clamp;
        // Zero means no texture, 1 a texture, plus 2 for clamping u and 4 for clamping v; both
        // clamps give 7.
        p[20] = 1.0f + ((clamp && t.wrap_u == 1) ? 2.0f : 0.0f) +
                ((clamp && t.wrap_v == 1) ? 4.0f : 0.0f);
        p[21] = static_cast<float>(t.function);
    }
    // A draw without the test passes "always", so that the alpha-test variant, when it is
    // forced on every draw, keeps its fragments.
    p[23] = static_cast<float>(compare_always);
    if (draw.alpha_test.enabled && !draw.clear_mode) {
        p[22] = static_cast<float>(draw.alpha_test.reference);
        p[23] = static_cast<float>(draw.alpha_test.function);
    }
    // Through draws give texture coordinates in texels, so they are divided by the size: u 128 in
    // a 256 wide texture becomes 0.5. The offsets stay zero.
    if (draw.through && t.width != 0) {
        p[24] = 1.0f / static_cast<float>(t.width);
        p[25] = 1.0f / static_cast<float>(std::max<std::uint16_t>(t.height, 1));
    } else {
        p[24] = t.scale_u;
        p[25] = t.scale_v;
        p[26] = t.offset_u;
        p[27] = t.offset_v;
    }
    // The third column of world times view: its dot product with (x, y, z, 1) is the vertex's z in
    // view space.
    for (int i = 0; i < 4; ++i) p[28 + i] = world_view[i * 4 + 2];
    return p;
}

bool UniformCache::lights_needed(std::uint64_t generation) {
    // The valid flag is kept apart from the number, so that a first generation of 0 is still
    // written.
    if (lights_valid_ && lights_generation_ == generation) return false;
    lights_generation_ = generation;
    lights_valid_ = true;
    return true;
}

bool UniformCache::object_needed(const ObjectBlock& block) {
    // Bytes, not floats: a NaN in the world matrix must not force a write every draw.
    if (object_valid_ && std::memcmp(object_.data(), block.data(), sizeof(block)) == 0)
        return false;
    object_ = block;
    object_valid_ = true;
    return true;
}

void UniformCache::forget() {
    lights_valid_ = false;
    object_valid_ = false;
}

}  // namespace varnel::gpu
