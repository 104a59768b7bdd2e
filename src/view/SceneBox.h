// Axis-aligned world-space boxes: the scene box that navigation keeps the eye
// in, measured from an image's samples when the image is loaded.
#pragma once

#include <limits>

#include "math/Vec.h"

namespace tav {

class LayeredDepthImage;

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

// The cube from (-1, -1, -1) to (1, 1, 1): the box of scenes without one.
inline Box UnitCube() {
  return {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
}

// Grows box to hold p; an empty box (min above max) starts from p.
void Include(Box& box, const Vec3& p);
Box EmptyBox();
[[nodiscard]] bool IsEmpty(const Box& box);
Box Union(const Box& a, const Box& b);

// The box navigation uses for a measured one: the unit cube when the measured
// box is empty or so large that its diagonal is not a finite float (samples
// spread beyond float range), since the camera reset derives the start pose,
// the orbit distance and the key step from that diagonal.
Box NavigableBox(const Box& measured);

// The world-space box of every sample of the image, or an empty box when it
// holds none.
Box MeasureSampleBounds(const LayeredDepthImage& image);

}  // namespace tav
