/* A workload of the interpreter benchmark, compiled for the guest and for the host: a small
   single-precision vector and matrix library called through small functions, as a game's
   camera, skinning and culling code uses one: matrices built from angles, products, points
   transformed and normalised, and a visibility test. Floats only. */
#include "bench_names.h"
#include "float_bits.h"

typedef unsigned int u32;
typedef int s32;

#define NOINLINE __attribute__((noinline))
#define POINTS 64

typedef struct {
    float x, y, z;
} Vec3;
typedef struct {
    float m[4][4];
} Mat4;

static Vec3 points[POINTS];
static Vec3 moved[POINTS];

static NOINLINE Vec3 vec3_add(Vec3 a, Vec3 b) {
    Vec3 r = {a.x + b.x, a.y + b.y, a.z + b.z};
    return r;
}
static NOINLINE Vec3 vec3_scale(Vec3 a, float s) {
    Vec3 r = {a.x * s, a.y * s, a.z * s};
    return r;
}
static NOINLINE float vec3_dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static NOINLINE Vec3 vec3_cross(Vec3 a, Vec3 b) {
    Vec3 r = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    return r;
}
// 1/sqrt by Newton's steps from a rough start, as a game without a fast square root does.
static NOINLINE float inverse_sqrt(float v) {
    float r = v > 4.0f ? 0.25f : v > 1.0f ? 0.6f : 1.2f;
    for (int i = 0; i < 4; i++) r = r * (1.5f - 0.5f * v * r * r);
    return r;
}
static NOINLINE Vec3 vec3_normalize(Vec3 a) {
    const float length_squared = vec3_dot(a, a);
    if (length_squared < 1e-6f) return a;
    return vec3_scale(a, inverse_sqrt(length_squared));
}

// sin and cos of a small angle by their series, enough for a frame's rotation.
static NOINLINE float small_sin(float a) {
    const float a2 = a * a;
    return a * (1.0f - a2 / 6.0f * (1.0f - a2 / 20.0f));
}
static NOINLINE float small_cos(float a) {
    const float a2 = a * a;
    return 1.0f - a2 / 2.0f * (1.0f - a2 / 12.0f);
}

static NOINLINE void mat4_identity(Mat4* m) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) m->m[i][j] = i == j ? 1.0f : 0.0f;
}
static NOINLINE void mat4_rotation_y(Mat4* m, float angle) {
    mat4_identity(m);
    const float s = small_sin(angle), c = small_cos(angle);
    m->m[0][0] = c;
    m->m[0][2] = s;
    m->m[2][0] = -s;
    m->m[2][2] = c;
}
static NOINLINE void mat4_translation(Mat4* m, Vec3 t) {
    mat4_identity(m);
    m->m[3][0] = t.x;
    m->m[3][1] = t.y;
    m->m[3][2] = t.z;
}
static NOINLINE void mat4_multiply(Mat4* out, const Mat4* a, const Mat4* b) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) sum += a->m[i][k] * b->m[k][j];
            out->m[i][j] = sum;
        }
}
static NOINLINE Vec3 mat4_transform(const Mat4* m, Vec3 p) {
    Vec3 r = {p.x * m->m[0][0] + p.y * m->m[1][0] + p.z * m->m[2][0] + m->m[3][0],
              p.x * m->m[0][1] + p.y * m->m[1][1] + p.z * m->m[2][1] + m->m[3][1],
              p.x * m->m[0][2] + p.y * m->m[1][2] + p.z * m->m[2][2] + m->m[3][2]};
    return r;
}

u32 BENCH_NAME(bench_vecmath)(u32 frames, u32 seed, u32 c, u32 d) {
    u32 x = seed | 1u;
    for (u32 i = 0; i < POINTS; i++) {
        x = x * 1664525u + 1013904223u;
        points[i].x = (float)(s32)((x >> 8) & 255u) * 0.125f - 16.0f;
        points[i].y = (float)(s32)((x >> 16) & 255u) * 0.125f - 16.0f;
        points[i].z = (float)(s32)((x >> 24) & 255u) * 0.125f - 16.0f;
        // The first point's neighbour is the last one moved: every call starts from none.
        moved[i] = (Vec3){0.0f, 0.0f, 0.0f};
    }
    const Vec3 light = vec3_normalize((Vec3){1.0f, 2.0f, (float)(s32)(c & 3u) + 0.5f});
    const Vec3 view = {0.0f, 0.0f, 1.0f};
    u32 sum = d, visible = 0;
    Mat4 spin, shift, world;
    for (u32 f = 0; f < frames; f++) {
        mat4_rotation_y(&spin, (float)(s32)(f & 63u) * 0.01f - 0.3f);
        mat4_translation(&shift, (Vec3){(float)(s32)(f & 15u) * 0.5f, 1.0f, -2.0f});
        mat4_multiply(&world, &spin, &shift);
        float lit = 0.0f;
        for (u32 i = 0; i < POINTS; i++) {
            moved[i] = mat4_transform(&world, points[i]);
            const Vec3 next = moved[i == 0 ? POINTS - 1 : i - 1];
            const Vec3 normal = vec3_normalize(vec3_cross(moved[i], next));
            const float shade = vec3_dot(normal, light);
            lit += shade > 0.0f ? shade : 0.0f;
            if (vec3_dot(vec3_add(moved[i], vec3_scale(normal, 0.5f)), view) > -4.0f) visible++;
        }
        sum = sum * 31u + as_bits(lit) + visible;
    }
    return sum;
}
