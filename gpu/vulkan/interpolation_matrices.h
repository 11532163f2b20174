#pragma once
// The matrix side of frame interpolation: 4x4 float matrices stored column by column (element
// (row r, column c) at index 4c + r, translation at 12..14), the camera's screw motion, and the
// blends a replayed draw's transforms go through at a fraction t between the older frame (0) and
// the newer frame (1). No Vulkan; main thread only.

#include <array>

namespace varnel::gpu::interpolation {

using Matrix = std::array<float, 16>;
using Vec3 = std::array<float, 3>;

inline constexpr Matrix identity_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A rigid transform as a screw motion: a turn of `angle` radians (0..pi) about the line through
// `pivot` along `axis`, then `slide` along that axis. `translation` is the transform's whole
// translation and `inverse` its affine inverse.
struct RigidMotion {
    bool valid = false;
    float angle = 0;
    Vec3 axis = {0, 1, 0};
    Vec3 pivot = {};
    Vec3 slide = {};
    Vec3 translation = {};
    Matrix inverse = {};
};

// a x b.
Matrix multiply(const Matrix& a, const Matrix& b);
// The inverse of m's upper 3x3 and translation (projective parts ignored). A singular m
// (|det| <= 1e-12) answers false and leaves `out` untouched.
bool affine_inverse(const Matrix& m, Matrix& out);
bool is_orthographic(const Matrix& projection);
// The angle in degrees between the orientations of a and b; scale in the columns is ignored.
float rotation_angle_degrees(const Matrix& a, const Matrix& b);

RigidMotion rigid_motion(const Matrix& m);
// The screw motion taken a fraction t of the way: identity at 0, the whole transform at 1; the
// identity for an invalid motion.
Matrix rigid_at(const RigidMotion& motion, float t);

// Element by element.
Matrix blend_linear(const Matrix& a, const Matrix& b, float t);
// Linear, with the first three columns rescaled to the blended lengths so that turns keep scale.
Matrix blend_affine(const Matrix& a, const Matrix& b, float t);
// An eye transform (view x world): the draw's own motion blended in the older frame's eye space,
// carried along the camera's motion when that is valid.
Matrix blend_eye(const Matrix& older, const Matrix& newer, const RigidMotion& camera, float t);
// A texture offset: slides when the change is below `limit`, else holds the older value (a
// flipbook step).
float blend_offset(float a, float b, float t, float limit);
bool scrolls(float a, float b, float limit);

}  // namespace varnel::gpu::interpolation
