// Axis-aligned world-space boxes: the box of an image's samples, measured when the image is
// loaded, and the scene box that navigation keeps the eye in.
#pragma once

#include <algorithm>
#include <limits>

#include "math/Vec.h"

namespace tav {

struct Box {
  Vec3 min;
  Vec3 max;

  [[nodiscard]] Vec3 Extent() const { return max - min; }
  // Strictly inside on all three axes.
  [[nodiscard]] bool ContainsStrictly(const Vec3& p) const {
    return p.x > min.x && p.x < max.x && p.y > min.y && p.y < max.y && p.z > min.z && p.z < max.z;
  }
  // Squared distance from p to the box (0 inside or on it).
  [[nodiscard]] float DistanceSquared(const Vec3& p) const {
    auto gap = [](float v, float lo, float hi) {
      return v < lo ? lo - v : (v > hi ? v - hi : 0.0f);
    };
    const float dx = gap(p.x, min.x, max.x);
    const float dy = gap(p.y, min.y, max.y);
    const float dz = gap(p.z, min.z, max.z);
    return dx * dx + dy * dy + dz * dz;
  }
};

// Corner i (0 to 7) of the box: bit 0 takes max.x rather than min.x, bit 1 max.y, bit 2 max.z.
[[nodiscard]] inline Vec3 Corner(const Box& box, int i) {
  return {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
          (i & 4) ? box.max.z : box.min.z};
}

// The cube from (-1, -1, -1) to (1, 1, 1): the box of scenes without one.
inline Box UnitCube() {
  return {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
}

// A box holding nothing (min above max); including a point makes it that point.
inline Box EmptyBox() {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  return {{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
}

[[nodiscard]] inline bool IsEmpty(const Box& box) {
  return !(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z);
}

// Grows box to hold p; an empty box (min above max) starts from p.
inline void Include(Box& box, const Vec3& p) {
  box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
  box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
}

inline Box Union(const Box& a, const Box& b) {
  Box u = a;
  if (!IsEmpty(b)) {
    Include(u, b.min);
    Include(u, b.max);
  }
  return u;
}

// How thin a box is, as a share of its largest side, along an axis across which it counts as
// flat: a planar scan, a decal or a flat polygon.
inline constexpr float kFlatShare = 1e-3f;

// The one axis (0 x, 1 y, 2 z) across which a box of this extent is flat (at most kFlatShare
// of its largest side thick there) while its other two sides are not. -1 when there is none (a
// solid, or a line or a point, which are flat across more than one).
[[nodiscard]] inline int FlatAxis(const Vec3& extent) {
  const float thin = kFlatShare * std::max({extent.x, extent.y, extent.z});
  const bool flat[3] = {extent.x <= thin, extent.y <= thin, extent.z <= thin};
  if (flat[0] + flat[1] + flat[2] != 1) return -1;
  return flat[0] ? 0 : flat[1] ? 1 : 2;
}

}  // namespace tav
