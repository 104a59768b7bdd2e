#pragma once

#include "math/Matrix4.h"

namespace tav {

// Vector part first, scalar last. Default is all zeros, not the identity.
struct Quaternion {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double w = 0.0;
};

// q := p (x) q, the Hamilton product with p on the left: applying the result
// rotates by q first, then by p.
inline void QuaternionProduct(Quaternion& q, const Quaternion& p) {
  Quaternion r;
  r.x = p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y;
  r.y = p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z;
  r.z = p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x;
  r.w = p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z;
  q = r;
}

// Rotation matrix of a unit quaternion given as floats.
Matrix4 ToMatrix(float x, float y, float z, float w);

inline Matrix4 ToMatrix(const Quaternion& q) {
  return ToMatrix(static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                  static_cast<float>(q.w));
}

}  // namespace tav
