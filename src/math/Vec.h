#pragma once

#include <cmath>

namespace tav {

// Three floats and nothing else: records that embed a Vec3 are written to
// files field by field, so the layout must stay x, y, z in 12 bytes.
struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  void Set(float nx, float ny, float nz) {
    x = nx;
    y = ny;
    z = nz;
  }
  void Zero() { x = y = z = 0.0f; }
  void Scale(float s) {
    x *= s;
    y *= s;
    z *= s;
  }

  friend bool operator==(const Vec3&, const Vec3&) = default;
};

// Homogeneous point (w = 1) or direction (w = 0); also the result of Apply.
struct Vec4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;

  void Set(float nx, float ny, float nz, float nw) {
    x = nx;
    y = ny;
    z = nz;
    w = nw;
  }

  friend bool operator==(const Vec4&, const Vec4&) = default;
};

static_assert(sizeof(Vec3) == 12, "Vec3 is embedded in file records");
static_assert(sizeof(Vec4) == 16);

inline void Set(Vec3& v, float x, float y, float z) {
  v.Set(x, y, z);
}
inline void Zero(Vec3& v) {
  v.Zero();
}

inline Vec3 Add(const Vec3& a, const Vec3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 Sub(const Vec3& a, const Vec3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 Scale(float s, const Vec3& a) {
  return {s * a.x, s * a.y, s * a.z};
}

inline Vec3 operator+(const Vec3& a, const Vec3& b) {
  return Add(a, b);
}
inline Vec3 operator-(const Vec3& a, const Vec3& b) {
  return Sub(a, b);
}
inline Vec3 operator-(const Vec3& a) {
  return {-a.x, -a.y, -a.z};
}
inline Vec3 operator*(float s, const Vec3& a) {
  return Scale(s, a);
}
inline Vec3 operator*(const Vec3& a, float s) {
  return Scale(s, a);
}
inline Vec3& operator+=(Vec3& a, const Vec3& b) {
  return a = a + b;
}
inline Vec3& operator-=(Vec3& a, const Vec3& b) {
  return a = a - b;
}
inline Vec3& operator*=(Vec3& a, float s) {
  a.Scale(s);
  return a;
}

// The sum is carried in double (the 0.0 term widens it) and rounded once, so
// that results match the stored reference data bit for bit as far as possible.
inline float Dot(const Vec3& a, const Vec3& b) {
  return static_cast<float>(a.x * b.x + 0.0 + a.y * b.y + a.z * b.z);
}

inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float LengthSquared(const Vec3& v) {
  return v.x * v.x + v.y * v.y + v.z * v.z;
}
inline float Length(const Vec3& v) {
  return std::sqrt(LengthSquared(v));
}

// Makes v unit length and returns its former length. A zero vector is not
// guarded: its components become NaN.
inline float Normalize(Vec3& v) {
  float len = Length(v);
  v.Scale(1.0f / len);
  return len;
}

inline Vec3 Normalized(Vec3 v) {
  Normalize(v);
  return v;
}

inline bool IsFinite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace tav
