#version 450
// Texture functions, specular, fog and the alpha test of the graphics engine.
#include "interface.glsl"
#include "blocks.glsl"

layout(constant_id = 0) const bool kAlphaTest = true;

layout(set = 0, binding = 0) uniform sampler2D guest_texture;

layout(location = 0) in vec2 frag_texcoord;
layout(location = 1) in vec4 frag_color;
layout(location = 2) in vec3 frag_specular;
layout(location = 3) in float frag_fog;
layout(location = 4) flat in vec4 frag_uv_rect;

layout(location = 0) out vec4 out_color;

int round_int(float x) { return int(x + 0.5); }

// The graphics engine's comparison codes: 0 never, 1 always, 2 equal, 3 not equal, 4 less,
// 5 less or equal, 6 greater, 7 greater or equal.
bool alpha_passes(int function, float a, float reference) {
    switch (function) {
        case 0: return false;
        case 2: return abs(a - reference) < 0.002;
        case 3: return abs(a - reference) >= 0.002;
        case 4: return a < reference;
        case 5: return a <= reference;
        case 6: return a > reference;
        case 7: return a >= reference;
        default: return true;
    }
}

void main() {
    vec4 color = frag_color;
    if (push.texture_params.x > 0.5) {
        vec2 uv = clamp(frag_texcoord, frag_uv_rect.xy, frag_uv_rect.zw);
        int flags = round_int(push.texture_params.x);
        if ((flags & 6) != 0) {
            vec2 half_texel = 0.5 / vec2(textureSize(guest_texture, 0));
            if ((flags & 2) != 0) uv.x = clamp(uv.x, half_texel.x, 1.0 - half_texel.x);
            if ((flags & 4) != 0) uv.y = clamp(uv.y, half_texel.y, 1.0 - half_texel.y);
        }
        vec4 texel = texture(guest_texture, uv);
        int function = round_int(push.texture_params.y);
        if (function == 0) {
            color *= texel;
        } else if (function == 1) {
            color.rgb = mix(color.rgb, texel.rgb, texel.a);
        } else if (function == 2) {
            color.rgb = mix(color.rgb, texel.rgb, texel.rgb);
            color.a *= texel.a;
        } else {
            color = texel;
        }
    }
    color.rgb = min(color.rgb + frag_specular, vec3(1.0));
    if ((round_int(push.viewport.w) & 1) != 0) {
        color.rgb = mix(lighting.fog_color.rgb, color.rgb, clamp(frag_fog, 0.0, 1.0));
    }
    if (kAlphaTest &&
        !alpha_passes(round_int(push.texture_params.w), color.a, push.texture_params.z / 255.0)) {
        discard;
    }
    out_color = color;
}
