// A point on a surface with the patch of surface it stands for: the measured pixels of depth
// images and the vertices of point clouds become these before they are projected into a
// capture camera.
#pragma once

#include <cmath>
#include <cstdint>

#include "math/Vec.h"

namespace tav::make {

// What the projection of points handles: points within kFarthestPoint of the origin (farther
// ones' squared distances would not fit a float), with patches kSmallestPatch to kLargestPatch
// across (it works with fourth powers of their inverse sizes, which leave the range of floats
// not far beyond). The readers of points keep to these.
inline constexpr float kFarthestPoint = 1e15f, kSmallestPatch = 1e-6f, kLargestPatch = 1e6f;

// The patch lies in the tangent plane: the points position + a * axisU + b * axisV with
// a^2 + b^2 <= 1 (an ellipse, or a disc), or with |a| <= 1 and |b| <= 1 (a parallelogram, which
// tiles a grid of samples without overlap). It is stored through the dual axes, which give a
// and b of a point of the plane directly: a = Dot(point - position, dualU),
// b = Dot(point - position, dualV); their cross product is normal to the plane.
struct SurfacePoint {
  Vec3 position;
  Vec3 dualU;
  Vec3 dualV;
  float radius = 0.0f;  // bounds the patch: |point - position| <= radius
  uint32_t colour = 0;  // 0x00RRGGBB
  bool parallelogram = false;

  // A round patch of the given radius about a unit normal.
  void SetDisc(const Vec3& normal, float discRadius) {
    Vec3 helper = std::fabs(normal.x) < 0.6f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
    Vec3 u = Normalized(Cross(normal, helper));
    Vec3 v = Cross(normal, u);
    float inv = 1.0f / discRadius;
    dualU = inv * u;
    dualV = inv * v;
    radius = discRadius;
    parallelogram = false;
  }

  // The unit normal of the patch's plane (either side).
  [[nodiscard]] Vec3 Normal() const { return Normalized(Cross(dualU, dualV)); }
};

inline uint32_t PackRgb(float r, float g, float b) {
  auto channel = [](float c) {
    c = c * 255.0f + 0.5f;
    return uint32_t(c > 0.0f ? (c < 255.0f ? c : 255.0f) : 0.0f);  // NaN: 0
  };
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}

inline Vec3 UnpackRgb(uint32_t colour) {
  const float scale = 1.0f / 255.0f;
  return {float((colour >> 16) & 0xFFu) * scale, float((colour >> 8) & 0xFFu) * scale,
          float(colour & 0xFFu) * scale};
}

}  // namespace tav::make
