#include "math/Matrix4.h"

#include <cmath>
#include <cstdlib>

#include "math/Scalar.h"

namespace tav {

Matrix4 Matrix4::FromColumnMajor(const float a[16]) {
  Matrix4 t;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) t.m[4 * r + c] = a[4 * c + r];
  }
  return t;
}

Matrix4 Matrix4::RotationZ(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  Matrix4 t;
  t(0, 0) = c;
  t(0, 1) = -s;
  t(1, 0) = s;
  t(1, 1) = c;
  return t;
}

Matrix4 Matrix4::LookAt(const Vec3& dir, const Vec3& up) {
  // Scaling dir x up by 1/sin(angle) gives the unit right vector without a
  // square root of its own; the true up then follows from right x dir.
  const double cosine = Dot(up, dir) + 0.0;
  const float w = static_cast<float>(1.0 / std::sqrt(1.0 - cosine * cosine));
  const Vec3 s = Scale(w, Cross(dir, up));
  const Vec3 u = Cross(s, dir);
  return BasisRotation(s, u, dir);
}

Matrix4 Matrix4::BasisRotation(const Vec3& a, const Vec3& b, const Vec3& c) {
  Matrix4 t;
  t(0, 0) = a.x;
  t(0, 1) = a.y;
  t(0, 2) = a.z;
  t(1, 0) = b.x;
  t(1, 1) = b.y;
  t(1, 2) = b.z;
  t(2, 0) = -c.x;
  t(2, 1) = -c.y;
  t(2, 2) = -c.z;
  return t;
}

Matrix4 Matrix4::Frustum(float l, float r, float b, float t, float n, float f) {
  Matrix4 p = Zero();
  p(0, 0) = 2.0f * n / (r - l);
  p(0, 2) = (r + l) / (r - l);
  p(1, 1) = 2.0f * n / (t - b);
  p(1, 2) = (t + b) / (t - b);
  p(2, 2) = -(f + n) / (f - n);
  p(2, 3) = -2.0f * f * n / (f - n);
  p(3, 2) = -1.0f;
  return p;
}

Matrix4 Matrix4::Orthographic(float l, float r, float b, float t, float n, float f) {
  Matrix4 p;
  p(0, 0) = 2.0f / (r - l);
  p(0, 3) = -(r + l) / (r - l);
  p(1, 1) = 2.0f / (t - b);
  p(1, 3) = -(t + b) / (t - b);
  p(2, 2) = -2.0f / (f - n);
  p(2, 3) = -(f + n) / (f - n);
  return p;
}

Matrix4 Matrix4::Viewport(int x0, int x1, int y0, int y1) {
  const int w = x1 - x0;
  const int h = y1 - y0;
  Matrix4 v;
  v(0, 0) = static_cast<float>(w) * 0.5f;
  v(1, 1) = static_cast<float>(h) * 0.5f;
  v(0, 3) = static_cast<float>(std::abs(w) - 1) * 0.5f;
  v(1, 3) = static_cast<float>(std::abs(h) - 1) * 0.5f;
  return v;
}

namespace {

// Determinant of the 3x3 minor of a that leaves out row r and column c.
float Minor(const Matrix4& a, int r, int c) {
  int rows[3];
  int cols[3];
  for (int i = 0, k = 0; i < 4; ++i) {
    if (i != r) rows[k++] = i;
  }
  for (int i = 0, k = 0; i < 4; ++i) {
    if (i != c) cols[k++] = i;
  }
  // Det3 takes columns; the determinant of the transpose is the same.
  return Det3(a(rows[0], cols[0]), a(rows[0], cols[1]), a(rows[0], cols[2]), a(rows[1], cols[0]),
              a(rows[1], cols[1]), a(rows[1], cols[2]), a(rows[2], cols[0]), a(rows[2], cols[1]),
              a(rows[2], cols[2]));
}

}  // namespace

float Determinant(const Matrix4& a) {
  double d = 0.0;
  for (int c = 0; c < 4; ++c) {
    const double sign = (c % 2 == 0) ? 1.0 : -1.0;
    d += sign * a(0, c) * Minor(a, 0, c);
  }
  return static_cast<float>(d);
}

void Adjugate(Matrix4& a) {
  Matrix4 adj;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const float sign = ((r + c) % 2 == 0) ? 1.0f : -1.0f;
      // Transposed: the cofactor of (r, c) goes to (c, r).
      adj(c, r) = sign * Minor(a, r, c);
    }
  }
  a = adj;
}

Matrix4 Inverse(const Matrix4& a) {
  Matrix4 r = a;
  double d = Determinant(a);
  if (std::fabs(d) < 1e-8) d = 1e-5f;
  Adjugate(r);
  const double scale = 1.0 / d;
  for (float& e : r.m) e = static_cast<float>(e * scale);
  return r;
}

}  // namespace tav
