/*
 * Expands a unit quaternion, with vector part x, y, z and scalar w, into the rotation block of a
 * Matrix4; the translation column and the bottom row stay identity.
 */
#include "math/Quaternion.h"

namespace tav {

Matrix4 ToMatrix(float x, float y, float z, float w) {
  Matrix4 t;
  t(0, 0) = 1.0f - 2.0f * (y * y + z * z);
  t(0, 1) = 2.0f * (x * y - z * w);
  t(0, 2) = 2.0f * (x * z + y * w);
  t(1, 0) = 2.0f * (x * y + z * w);
  t(1, 1) = 1.0f - 2.0f * (x * x + z * z);
  t(1, 2) = 2.0f * (y * z - x * w);
  t(2, 0) = 2.0f * (x * z - y * w);
  t(2, 1) = 2.0f * (y * z + x * w);
  t(2, 2) = 1.0f - 2.0f * (x * x + y * y);
  return t;
}

}  // namespace tav
