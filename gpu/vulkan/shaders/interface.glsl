// The blocks every renderer pipeline shares: set 0 the draw's texture, set 1 the uniform blocks
// over the vertex buffer, the raw guest vertices and the decode-check output, and 128 bytes of
// push constants.
#extension GL_GOOGLE_include_directive : require

layout(push_constant) uniform Push {
    mat4 transform;
    vec4 viewport;
    vec4 texture_params;
    vec4 uv_transform;
    vec4 view_z;
} push;
