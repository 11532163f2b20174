#version 450
// Raw guest vertices decoded in the shader; with CHECK_OUTPUT each result is also stored for the
// host's comparison.
#include "interface.glsl"
#include "blocks.glsl"

layout(set = 1, binding = 3, std430) readonly buffer RawBytes {
    uint raw_words[];
};

#ifdef CHECK_OUTPUT
layout(set = 1, binding = 4, std430) writeonly buffer CheckOut {
    vec4 check_out[];
};
#endif

layout(location = 0) out vec2 frag_texcoord;
layout(location = 1) out vec4 frag_color;
layout(location = 2) out vec4 frag_specular;
layout(location = 3) out float frag_fog;
layout(location = 4) out vec4 frag_uv_rect;

void main() {
    uint word = raw_words[raw.format.x + uint(gl_VertexIndex)];
    vec4 position = vec4(float(word & 0xFFFFu), float(word >> 16), 0.0, 1.0);
    gl_Position = push.transform * position;
    frag_texcoord = vec2(0.0);
    frag_color = vec4(1.0);
    frag_specular = vec4(0.0);
    frag_fog = 1.0;
    frag_uv_rect = vec4(0.0, 0.0, 1.0, 1.0);
#ifdef CHECK_OUTPUT
    uint at = raw.extra.x + 3u * uint(gl_VertexIndex);
    check_out[at] = vec4(position.xyz, 0.0);
    check_out[at + 1u] = vec4(0.0);
    check_out[at + 2u] = frag_color;
#endif
}
