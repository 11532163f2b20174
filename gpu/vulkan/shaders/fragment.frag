#version 450
#include "interface.glsl"

layout(constant_id = 0) const bool kAlphaTest = false;

layout(set = 0, binding = 0) uniform sampler2D guest_texture;

layout(location = 0) in vec2 frag_texcoord;
layout(location = 1) in vec4 frag_color;
layout(location = 2) in vec4 frag_specular;
layout(location = 3) in float frag_fog;
layout(location = 4) in vec4 frag_uv_rect;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = texture(guest_texture, frag_texcoord) * frag_color;
    if (kAlphaTest && out_color.a <= 0.0) discard;
}
