#pragma once

#include "math/Vec.h"

namespace tav {

// 4x4 float matrix, row-major: element (r, c) is m[4 * r + c]. Vectors are
// columns multiplied on the right (v' = M v), so A * B applies B first and a
// translation sits in column 3. Records write the sixteen floats in this order.
struct Matrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  float& operator()(int r, int c) { return m[4 * r + c]; }
  float operator()(int r, int c) const { return m[4 * r + c]; }

  static Matrix4 Identity() { return {}; }
  static Matrix4 Zero() {
    Matrix4 z;
    for (float& e : z.m) e = 0.0f;
    return z;
  }
  // Element (r, c) = a[4c + r]: for matrices that arrive as column-major arrays.
  static Matrix4 FromColumnMajor(const float a[16]);
  static Matrix4 Translation(float tx, float ty, float tz) {
    Matrix4 t;
    t.m[3] = tx;
    t.m[7] = ty;
    t.m[11] = tz;
    return t;
  }
  static Matrix4 Translation(const Vec3& t) { return Translation(t.x, t.y, t.z); }
  // Rotation by angle radians about +z.
  static Matrix4 RotationZ(float angle);
  // World-to-eye rotation of a camera looking along dir with up roughly up
  // (both unit length, not parallel). Rotation only, no translation.
  static Matrix4 LookAt(const Vec3& dir, const Vec3& up);
  // Rows a, b, -c, with (0, 0, 0, 1) below.
  static Matrix4 BasisRotation(const Vec3& a, const Vec3& b, const Vec3& c);
  // Perspective of the window [l, r] x [b, t] at distance n, far plane f.
  static Matrix4 Frustum(float l, float r, float b, float t, float n, float f);
  // Orthographic box [l, r] x [b, t] x [-n, -f] to normalised device coordinates.
  static Matrix4 Orthographic(float l, float r, float b, float t, float n, float f);
  // Normalised device coordinates to pixels: centres on integers, row 0 at the
  // bottom, depth unchanged.
  static Matrix4 Viewport(int x0, int x1, int y0, int y1);

  friend bool operator==(const Matrix4&, const Matrix4&) = default;
};

static_assert(sizeof(Matrix4) == 64, "Matrix4 is embedded in file records");

inline Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 p;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      p.m[4 * r + c] = a.m[4 * r + 0] * b.m[c] + a.m[4 * r + 1] * b.m[4 + c] +
                       a.m[4 * r + 2] * b.m[8 + c] + a.m[4 * r + 3] * b.m[12 + c];
    }
  }
  return p;
}

inline Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
  return Multiply(a, b);
}

inline Vec4 Apply(const Matrix4& a, const Vec4& v) {
  const float* m = a.m;
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w,
          m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7] * v.w,
          m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11] * v.w,
          m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15] * v.w};
}

inline Vec4 operator*(const Matrix4& a, const Vec4& v) {
  return Apply(a, v);
}

// M (p, 1) after the homogeneous divide; w = 0 is not guarded.
inline Vec3 TransformPoint(const Matrix4& a, const Vec3& p) {
  Vec4 h = Apply(a, {p.x, p.y, p.z, 1.0f});
  float inv = 1.0f / h.w;
  return {h.x * inv, h.y * inv, h.z * inv};
}

// First three components of M (d, 0); no divide.
inline Vec3 TransformDirection(const Matrix4& a, const Vec3& d) {
  const float* m = a.m;
  return {m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z,
          m[8] * d.x + m[9] * d.y + m[10] * d.z};
}

float Determinant(const Matrix4& a);
// Replaces a by the transpose of its cofactor matrix: Adjugate(M) M = det(M) I.
void Adjugate(Matrix4& a);
// Adjugate divided by the determinant. A determinant below 1e-8 in magnitude is
// replaced by 1e-5, so a singular matrix gives a scaled adjugate, never a failure.
Matrix4 Inverse(const Matrix4& a);

}  // namespace tav
