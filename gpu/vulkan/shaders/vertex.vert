#version 450
// Host-decoded vertices: the 40-byte vertex record.
#include "interface.glsl"
#include "blocks.glsl"

layout(location = 0) in vec4 in_position;
layout(location = 1) in vec2 in_texcoord;
layout(location = 2) in vec4 in_color;
layout(location = 3) in vec3 in_normal;

layout(location = 0) out vec2 frag_texcoord;
layout(location = 1) out vec4 frag_color;
layout(location = 2) out vec4 frag_specular;
layout(location = 3) out float frag_fog;
layout(location = 4) out vec4 frag_uv_rect;

void main() {
    gl_Position = push.transform * in_position;
    frag_texcoord = in_texcoord;
    frag_color = in_color;
    frag_specular = vec4(0.0);
    frag_fog = 1.0;
    frag_uv_rect = vec4(0.0, 0.0, 1.0, 1.0);
}
