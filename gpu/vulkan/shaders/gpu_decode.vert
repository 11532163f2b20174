#version 450
// Raw guest vertices decoded in the shader; with CHECK_OUTPUT each result is also stored for the
// host's comparison. The draw's first instance is the byte offset of its raw data.
#include "interface.glsl"
#include "blocks.glsl"
#include "vertex_common.glsl"

layout(set = 1, binding = 3, std430) readonly buffer RawBytes {
    uint raw_words[];
};

#ifdef CHECK_OUTPUT
layout(set = 1, binding = 4, std430) writeonly buffer CheckOut {
    vec4 check_out[];
};
#endif

uint read_byte(uint a) { return (raw_words[a >> 2] >> ((a & 3u) * 8u)) & 0xFFu; }
uint read_half(uint a) { return (raw_words[a >> 2] >> ((a & 2u) * 8u)) & 0xFFFFu; }

uint component_size(uint code) { return code == 3u ? 4u : code; }

float read_unsigned(uint a, uint code) {
    if (code == 1u) return float(read_byte(a)) / 128.0;
    if (code == 2u) return float(read_half(a)) / 32768.0;
    return uintBitsToFloat(raw_words[a >> 2]);
}

float read_signed(uint a, uint code) {
    if (code == 1u) return float(int(read_byte(a) << 24) >> 24) / 128.0;
    if (code == 2u) return float(int(read_half(a) << 16) >> 16) / 32768.0;
    return uintBitsToFloat(raw_words[a >> 2]);
}

vec4 unpack_color(uint code, uint v) {
    if (code == 4u) {
        return vec4(float((v & 31u) * 255u / 31u), float(((v >> 5) & 63u) * 255u / 63u),
                    float(((v >> 11) & 31u) * 255u / 31u), 255.0) / 255.0;
    }
    if (code == 5u) {
        return vec4(float((v & 31u) * 255u / 31u), float(((v >> 5) & 31u) * 255u / 31u),
                    float(((v >> 10) & 31u) * 255u / 31u), float((v >> 15) & 1u) * 255.0) /
               255.0;
    }
    if (code == 6u) {
        return vec4(float((v & 15u) * 17u), float(((v >> 4) & 15u) * 17u),
                    float(((v >> 8) & 15u) * 17u), float(((v >> 12) & 15u) * 17u)) / 255.0;
    }
    return unpackUnorm4x8(v);
}

void main() {
    uint base = uint(gl_InstanceIndex) + uint(gl_VertexIndex) * raw.format.x;
    uint t = raw.format.y;
    uint offsets = raw.format.z;
    uint tex_code = t & 3u;
    uint color_code = (t >> 2) & 7u;
    uint normal_code = (t >> 5) & 3u;
    uint position_code = (t >> 7) & 3u;
    uint weight_code = (t >> 9) & 3u;
    uint weight_count = ((t >> 14) & 7u) + 1u;

    vec2 texcoord = vec2(0.0);
    if (tex_code != 0u) {
        uint a = base + ((offsets >> 8) & 0xFFu);
        texcoord = vec2(read_unsigned(a, tex_code),
                        read_unsigned(a + component_size(tex_code), tex_code));
    }
    vec4 color = unpackUnorm4x8(raw.extra.x);
    if (color_code != 0u) {
        uint a = base + ((offsets >> 16) & 0xFFu);
        color = unpack_color(color_code, color_code == 7u ? raw_words[a >> 2] : read_half(a));
    }
    vec3 normal = vec3(0.0);
    if (normal_code != 0u) {
        uint a = base + (offsets >> 24);
        uint size = component_size(normal_code);
        normal = vec3(read_signed(a, normal_code), read_signed(a + size, normal_code),
                      read_signed(a + 2u * size, normal_code));
    }
    uint pa = base + raw.format.w;
    uint psize = component_size(position_code);
    vec4 position = vec4(read_signed(pa, position_code), read_signed(pa + psize, position_code),
                         read_signed(pa + 2u * psize, position_code), 1.0);
    if (weight_code != 0u) {
        vec3 position_sum = vec3(0.0);
        vec3 normal_sum = vec3(0.0);
        uint wsize = component_size(weight_code);
        uint bones = min(weight_count, 8u);
        for (uint b = 0u; b < bones; ++b) {
            float weight = read_unsigned(base + (offsets & 0xFFu) + b * wsize, weight_code);
            if (weight == 0.0) continue;
            vec3 x = raw.bones[4u * b].xyz, y = raw.bones[4u * b + 1u].xyz;
            vec3 z = raw.bones[4u * b + 2u].xyz, w = raw.bones[4u * b + 3u].xyz;
            position_sum += weight * (x * position.x + y * position.y + z * position.z + w);
            normal_sum += weight * (x * normal.x + y * normal.y + z * normal.z);
        }
        position.xyz = position_sum;
        normal = normal_sum;
    }
    finish_vertex(position, texcoord, color, normal);
#ifdef CHECK_OUTPUT
    uint slot = raw.extra.y + uint(gl_VertexIndex) * 3u;
    check_out[slot] = vec4(position.xyz, texcoord.x);
    check_out[slot + 1u] = vec4(normal, texcoord.y);
    check_out[slot + 2u] = color;
#endif
}
