/*
 * Turns pointer drags into two clamped angles and rebuilds the trackball rotation from them on
 * each move, while every quaternion product made through CountedQuaternionProduct advances one
 * process-wide counter that periodically renormalises the result.
 */
#include "view/Trackball.h"

#include <algorithm>
#include <cmath>

namespace tav {

int& QuaternionProductCount() {
  static int count = 0;
  return count;
}

void CountedQuaternionProduct(Quaternion& q, const Quaternion& p) {
  QuaternionProduct(q, p);
  int& count = QuaternionProductCount();
  if (++count > 97) {
    count = 0;
    // Rounding drifts the length away from 1 over many products.
    double len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (len > 0.0) {
      q.x /= len;
      q.y /= len;
      q.z /= len;
      q.w /= len;
    }
  }
}

void Trackball::Update(float x0, float y0, float x1, float y1) {
  // The width and height offsets cancel, so dx is 2k(x1 - x0); for a 400x300 viewport, a 30-pixel
  // move gives 2 * 0.125/300 * 30 = 0.025.
  float k = 0.5f * kGain / static_cast<float>(std::min(width, height));
  float dx = k * (2.0f * x1 - width) - k * (2.0f * x0 - width);
  float dy = k * (2.0f * y1 - height) - k * (2.0f * y0 - height);
  a = std::clamp(a - scale * dy, -limitA, limitA);
  b = std::clamp(b + scale * dx, -limitB, limitB);

  Quaternion qa{std::sin(a / 2.0), 0.0, 0.0, std::cos(a / 2.0)};
  Quaternion qb{0.0, std::sin(b / 2.0), 0.0, std::cos(b / 2.0)};
  // The rotation is rebuilt from both angles rather than accumulated, so only a and b carry state
  // between drags.
  rotation = qb;
  CountedQuaternionProduct(rotation, qa);  // qa (x) qb
}

void Trackball::Reset(int viewportWidth, int viewportHeight) {
  a = 0.0f;
  b = 0.0f;
  width = viewportWidth;
  height = viewportHeight;
  scale = 0.5f;
  rotation = {0.0, 0.0, 0.0, 1.0};
}

}  // namespace tav
