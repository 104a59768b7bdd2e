// The navigation trackball: two accumulated angles (a about x from vertical
// pointer motion, b about y from horizontal motion) and the rotation they make.
#pragma once

#include "math/Matrix4.h"
#include "math/Quaternion.h"

namespace tav {

struct Trackball {
  static constexpr float kGain = 0.25f;
  static constexpr float kAngleLimit = 20.0f;

  Quaternion rotation{0.0, 0.0, 0.0, 1.0};
  float a = 0.0f;
  float b = 0.0f;
  float limitA = kAngleLimit;
  float limitB = kAngleLimit;
  int width = 0;
  int height = 0;
  float scale = 1.0f;

  // Moves the angles by the pointer motion from (x0, y0) to (x1, y1) (pixels,
  // y up) and rebuilds the rotation as Rx(a) * Ry(b).
  void Update(float x0, float y0, float x1, float y1);

  // Back to no rotation for a viewport of width x height; the reset halves the
  // sensitivity (scale 0.5).
  void Reset(int viewportWidth, int viewportHeight);

  [[nodiscard]] Matrix4 Matrix() const { return ToMatrix(rotation); }
};

// q := p (x) q, counting the product in the process-wide counter; the product
// that takes the counter above 97 is renormalised and the counter restarts at 0.
void CountedQuaternionProduct(Quaternion& q, const Quaternion& p);

// The counter of CountedQuaternionProduct, for tests.
int& QuaternionProductCount();

}  // namespace tav
