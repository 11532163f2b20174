// The uniform blocks of set 1, in the layouts draw submission writes them.
layout(set = 1, binding = 0, std140) uniform Environment {
    vec4 ambient;
    vec4 fog;
    vec4 fog_color;
    vec4 light_position[4];
    vec4 light_direction[4];
    vec4 light_attenuation[4];
    vec4 light_spot[4];
    vec4 light_ambient[4];
    vec4 light_diffuse[4];
    vec4 light_specular[4];
} lighting;

layout(set = 1, binding = 1, std140) uniform Object {
    mat4 world;
    vec4 flags;
    vec4 emissive;
    vec4 material_ambient;
    vec4 material_diffuse;
    vec4 material_specular;
} object;

layout(set = 1, binding = 2, std140) uniform Raw {
    uvec4 format;
    uvec4 extra;
    vec4 bones[32];
} raw;
