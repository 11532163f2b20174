#version 450
// Host-decoded vertices: the 40-byte vertex record.
#include "interface.glsl"
#include "blocks.glsl"
#include "vertex_common.glsl"

layout(location = 0) in vec4 in_position;
layout(location = 1) in vec2 in_texcoord;
layout(location = 2) in vec4 in_color;
layout(location = 3) in vec3 in_normal;

void main() { finish_vertex(in_position, in_texcoord, in_color, in_normal); }
