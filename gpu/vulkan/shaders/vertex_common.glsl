// What every vertex program does once it has a vertex: texture coordinates, the through-mode
// clamp rectangle, vertex lighting, fog and the clip position.

layout(location = 0) out vec2 frag_texcoord;
layout(location = 1) out vec4 frag_color;
layout(location = 2) out vec3 frag_specular;
layout(location = 3) out float frag_fog;
layout(location = 4) flat out vec4 frag_uv_rect;

int round_int(float x) { return int(x + 0.5); }

vec3 unit_or_z(vec3 v) { return dot(v, v) > 0.0 ? normalize(v) : vec3(0.0, 0.0, 1.0); }

void light_vertex(vec3 position, vec3 in_normal_value, vec4 vertex_color, out vec4 color,
                  out vec3 separate) {
    int mask = round_int(object.flags.w);
    bool has_color = object.flags.y > 0.5;
    vec4 ambient_material = (has_color && (mask & 1) != 0) ? vertex_color
                                                           : object.material_ambient;
    vec3 diffuse_material = (has_color && (mask & 2) != 0) ? vertex_color.rgb
                                                           : object.material_diffuse.rgb;
    vec3 specular_material = (has_color && (mask & 4) != 0) ? vertex_color.rgb
                                                            : object.material_specular.rgb;
    float power = object.emissive.w;
    vec3 world_position = (object.world * vec4(position, 1.0)).xyz;
    vec3 normal = unit_or_z(mat3(object.world) * in_normal_value);
    if (object.material_specular.w > 0.5) normal = -normal;

    vec3 sum = object.emissive.rgb + lighting.ambient.rgb * ambient_material.rgb;
    vec3 specular = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        if (lighting.light_position[i].w < 0.5) continue;
        int type = round_int(lighting.light_direction[i].w);
        int kind = round_int(lighting.light_attenuation[i].w);
        vec3 to_light = lighting.light_position[i].xyz;
        float scale = 1.0;
        if (type != 0) {
            to_light = lighting.light_position[i].xyz - world_position;
            float d = length(to_light);
            vec3 k = lighting.light_attenuation[i].xyz;
            scale = clamp(1.0 / max(k.x + k.y * d + k.z * d * d, 1e-20), 0.0, 1.0);
        }
        to_light = unit_or_z(to_light);
        if (type == 2) {
            vec3 axis = unit_or_z(lighting.light_direction[i].xyz);
            float c = dot(axis, -to_light);
            scale *= c >= lighting.light_spot[i].y ? pow(max(c, 0.0), lighting.light_spot[i].x)
                                                   : 0.0;
        }
        float n_dot_l = dot(normal, to_light);
        float diffuse = max(n_dot_l, 0.0);
        if (kind == 2) diffuse = pow(diffuse, power);
        sum += (lighting.light_ambient[i].rgb * ambient_material.rgb +
                lighting.light_diffuse[i].rgb * diffuse_material * diffuse) * scale;
        if (kind == 1 && n_dot_l >= 0.0) {
            vec3 half_vector = normalize(to_light + vec3(0.0, 0.0, 1.0));
            specular += lighting.light_specular[i].rgb * specular_material *
                        pow(max(dot(normal, half_vector), 0.0), power) * scale;
        }
    }
    float alpha = lighting.ambient.w * ambient_material.a;
    if (object.material_diffuse.w > 0.5) {
        separate = clamp(specular, 0.0, 1.0);
    } else {
        sum += specular;
        separate = vec3(0.0);
    }
    color = clamp(vec4(sum, alpha), 0.0, 1.0);
}

void finish_vertex(vec4 position, vec2 texcoord, vec4 color, vec3 normal) {
    frag_texcoord = texcoord * push.uv_transform.xy + push.uv_transform.zw;
    frag_color = color;
    frag_specular = vec3(0.0);
    frag_fog = 1.0;
    frag_uv_rect = vec4(-1.0e30, -1.0e30, 1.0e30, 1.0e30);
    if (push.viewport.z > 0.5) {
        // Through mode: the clamp rectangle rides in the normal and w.
        vec4 rect = vec4(normal.xy, normal.z, position.w);
        frag_uv_rect = vec4(rect.xy * push.uv_transform.xy + push.uv_transform.zw,
                            rect.zw * push.uv_transform.xy + push.uv_transform.zw);
        gl_Position = vec4(position.x / push.viewport.x * 2.0 - 1.0,
                           position.y / push.viewport.y * 2.0 - 1.0,
                           clamp(position.z / 65535.0, 0.0, 1.0), 1.0);
        return;
    }
    int enables = round_int(push.viewport.w);
    vec4 p = vec4(position.xyz, 1.0);
    if ((enables & 2) != 0) light_vertex(position.xyz, normal, color, frag_color, frag_specular);
    if ((enables & 1) != 0) frag_fog = (dot(push.view_z, p) + lighting.fog.x) * lighting.fog.y;
    vec4 clip = push.transform * p;
    clip.z = (clip.z + clip.w) * 0.5;
    gl_Position = clip;
}
