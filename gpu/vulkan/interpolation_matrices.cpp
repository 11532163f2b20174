/*
 * Breaks a transform into a screw motion, replays a fraction of it, and blends pairs of draw
 * transforms along it. rigid_motion prepares the camera's matrix, rigid_at evaluates the result at
 * t, and blend_eye joins that with blend_affine on the draw's own motion. The stored inverse takes
 * a newer transform back into the older eye space. No function keeps state, so results depend on
 * the arguments alone.
 */
#include "gpu/vulkan/interpolation_matrices.h"

#include <algorithm>
#include <cmath>

namespace varnel::gpu::interpolation {

namespace {

float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

float column_length(const Matrix& m, int k) {
    return length3(m[4 * k], m[4 * k + 1], m[4 * k + 2]);
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[4 * k + r] * b[4 * c + k];
            out[4 * c + r] = sum;
        }
    return out;
}

// Divides the transposed cofactors by the determinant. `out` must not be `m` itself: the loop
// still reads m's translation after it has begun writing `out`.
bool affine_inverse(const Matrix& m, Matrix& out) {
    // Element (r, c) of the 3x3 part.
    const auto e = [&m](int r, int c) { return m[4 * c + r]; };
    const float c00 = e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1);
    const float c01 = e(1, 2) * e(2, 0) - e(1, 0) * e(2, 2);
    const float c02 = e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0);
    const float det = e(0, 0) * c00 + e(0, 1) * c01 + e(0, 2) * c02;
    if (std::fabs(det) <= 1e-12f) return false;
    const float inv = 1.0f / det;
    float r[3][3];
    r[0][0] = c00 * inv;
    r[1][0] = c01 * inv;
    r[2][0] = c02 * inv;
    r[0][1] = (e(0, 2) * e(2, 1) - e(0, 1) * e(2, 2)) * inv;
    r[1][1] = (e(0, 0) * e(2, 2) - e(0, 2) * e(2, 0)) * inv;
    r[2][1] = (e(0, 1) * e(2, 0) - e(0, 0) * e(2, 1)) * inv;
    r[0][2] = (e(0, 1) * e(1, 2) - e(0, 2) * e(1, 1)) * inv;
    r[1][2] = (e(0, 2) * e(1, 0) - e(0, 0) * e(1, 2)) * inv;
    r[2][2] = (e(0, 0) * e(1, 1) - e(0, 1) * e(1, 0)) * inv;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) out[4 * col + row] = r[row][col];
        out[12 + row] = -(r[row][0] * m[12] + r[row][1] * m[13] + r[row][2] * m[14]);
    }
    out[3] = out[7] = out[11] = 0;
    out[15] = 1;
    return true;
}

bool is_orthographic(const Matrix& projection) { return std::fabs(projection[11]) < 1e-6f; }

float rotation_angle_degrees(const Matrix& a, const Matrix& b) {
    float s = 0;
    // The dot products of matching unit columns add up to 1 + 2 cos(angle): equal orientations
    // give 3, hence 0 degrees, and a quarter turn gives 1, hence 90. A collapsed column has no
    // direction and answers 180.
    for (int k = 0; k < 3; ++k) {
        const float lengths = column_length(a, k) * column_length(b, k);
        if (lengths < 1e-12f) return 180;
        s += (a[4 * k] * b[4 * k] + a[4 * k + 1] * b[4 * k + 1] + a[4 * k + 2] * b[4 * k + 2]) /
             lengths;
    }
    // Guest matrices may hold NaN: it stays NaN here rather than clamping to a real angle.
    const float c = (s - 1) / 2;
    const float cosine = c < -1 ? -1.0f : (c > 1 ? 1.0f : c);
    return std::acos(cosine) * 180.0f / 3.1415927f;
}

// Reads axis, angle and pivot from a quaternion of the normalised columns. `valid` is set only
// once that quaternion exists, so a singular matrix or collapsed column yields a motion that
// rigid_at answers with the identity.
RigidMotion rigid_motion(const Matrix& m) {
    RigidMotion out;
    if (!affine_inverse(m, out.inverse)) return out;
    float n[3][3];  // n[r][c], the columns normalised
    for (int c = 0; c < 3; ++c) {
        const float len = column_length(m, c);
        if (len < 1e-12f) return out;
        for (int r = 0; r < 3; ++r) n[r][c] = m[4 * c + r] / len;
    }
    const float trace = n[0][0] + n[1][1] + n[2][2];
    float x, y, z, w;
    // The branches avoid dividing by a component near zero, as w is for a half turn: diag(1, -1,
    // -1) has trace -1, takes the second branch with s = 4, and gives x = 1 and the rest 0.
    if (trace > 0) {
        const float s = 2 * std::sqrt(trace + 1);
        w = s / 4;
        x = (n[2][1] - n[1][2]) / s;
        y = (n[0][2] - n[2][0]) / s;
        z = (n[1][0] - n[0][1]) / s;
    } else if (n[1][1] < n[0][0] && n[0][0] > n[2][2]) {
        const float s = 2 * std::sqrt(1 + n[0][0] - n[1][1] - n[2][2]);
        x = s / 4;
        y = (n[0][1] + n[1][0]) / s;
        z = (n[0][2] + n[2][0]) / s;
        w = (n[2][1] - n[1][2]) / s;
    } else if (n[1][1] > n[2][2]) {
        const float s = 2 * std::sqrt(1 + n[1][1] - n[0][0] - n[2][2]);
        y = s / 4;
        x = (n[0][1] + n[1][0]) / s;
        z = (n[1][2] + n[2][1]) / s;
        w = (n[0][2] - n[2][0]) / s;
    } else {
        const float s = 2 * std::sqrt(1 + n[2][2] - n[0][0] - n[1][1]);
        z = s / 4;
        x = (n[0][2] + n[2][0]) / s;
        y = (n[1][2] + n[2][1]) / s;
        w = (n[1][0] - n[0][1]) / s;
    }
    // A quaternion and its negative are the same turn; w >= 0 keeps the angle within 0..pi.
    if (w < 0) x = -x, y = -y, z = -z, w = -w;
    const float s = length3(x, y, z);
    const float half = std::atan2(s, w);
    out.angle = 2 * half;
    out.translation = {m[12], m[13], m[14]};
    out.valid = true;
    // With practically no turn the axis is undefined and the cotangent below would blow up, so the
    // whole translation becomes the slide.
    if (s < 1e-6f) {
        out.slide = out.translation;
        out.angle = 0;
        return out;
    }
    out.axis = {x / s, y / s, z / s};
    const float along = dot(out.axis, out.translation);
    out.slide = {along * out.axis[0], along * out.axis[1], along * out.axis[2]};
    const Vec3 p = {out.translation[0] - out.slide[0], out.translation[1] - out.slide[1],
                    out.translation[2] - out.slide[2]};
    const Vec3 turn = cross(out.axis, p);
    // The pivot is the point across the axis that stays in place under the turn and `p` together.
    // A quarter turn about z with translation (2, 0, 0) has cot 1 and `turn` (0, 2, 0), so the
    // pivot is (1, 1, 0).
    const float cot = 1.0f / std::tan(half);
    for (int i = 0; i < 3; ++i) out.pivot[i] = 0.5f * (p[i] + turn[i] * cot);
    return out;
}

Matrix rigid_at(const RigidMotion& motion, float t) {
    if (!motion.valid) return identity_matrix;
    const float theta = t * motion.angle;
    const float c = std::cos(theta), s = std::sin(theta), v = 1 - c;
    const auto& a = motion.axis;
    Matrix out = identity_matrix;
    // Rodrigues' formula, element (r, col) at 4 col + r.
    out[0] = c + a[0] * a[0] * v;
    out[1] = a[1] * a[0] * v + a[2] * s;
    out[2] = a[2] * a[0] * v - a[1] * s;
    out[4] = a[0] * a[1] * v - a[2] * s;
    out[5] = c + a[1] * a[1] * v;
    out[6] = a[2] * a[1] * v + a[0] * s;
    out[8] = a[0] * a[2] * v + a[1] * s;
    out[9] = a[1] * a[2] * v - a[0] * s;
    out[10] = c + a[2] * a[2] * v;
    const auto& p = motion.pivot;
    for (int r = 0; r < 3; ++r) {
        const float turned = out[r] * p[0] + out[4 + r] * p[1] + out[8 + r] * p[2];
        out[12 + r] = p[r] - turned + t * motion.slide[r];
    }
    return out;
}

Matrix blend_linear(const Matrix& a, const Matrix& b, float t) {
    Matrix out;
    for (int i = 0; i < 16; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
    return out;
}

// Plain blending shortens turning columns: halfway between (1, 0, 0) and (0, 1, 0) lies (0.5, 0.5,
// 0) of length 0.71, which `scale` brings back to 1.
Matrix blend_affine(const Matrix& a, const Matrix& b, float t) {
    Matrix out = blend_linear(a, b, t);
    for (int k = 0; k < 3; ++k) {
        const float len = column_length(out, k);
        // Negated so that a NaN length is skipped too, like opposite columns that cancelled to
        // zero.
        if (!(len >= 1e-12f)) continue;
        const float scale = ((1 - t) * column_length(a, k) + t * column_length(b, k)) / len;
        for (int r = 0; r < 3; ++r) out[4 * k + r] *= scale;
    }
    return out;
}

Matrix blend_eye(const Matrix& older, const Matrix& newer, const RigidMotion& camera, float t) {
    // A draw fixed to the camera has equal eye transforms in both frames and must not swing along
    // the camera's path.
    if (older == newer) return older;
    if (!camera.valid) return blend_affine(older, newer, t);
    // For a draw at rest in the world, inverse x newer equals older, so only rigid_at moves it. At
    // t = 1 the camera and its inverse cancel, leaving the newer transform.
    return multiply(rigid_at(camera, t), blend_affine(older, multiply(camera.inverse, newer), t));
}

// With limit 0.1 and t 0.5, going from 0.20 to 0.25 gives 0.225, while 0 to 0.25 stays at 0.
float blend_offset(float a, float b, float t, float limit) {
    return scrolls(a, b, limit) ? a + (b - a) * t : a;
}

bool scrolls(float a, float b, float limit) { return std::fabs(b - a) < limit; }

}  // namespace varnel::gpu::interpolation
