// How far apart a surface's samples land in the direction the view stretches them most. The
// approximate size rule estimates a sample's projected size from the two cameras' viewing
// directions, with the square root of the foreshortening ratio: right on average over the two
// directions of the surface, short of the spacing along the direction the surface tilts when
// the target sees it more squarely than the capture did. The depth-aware splat sizes its
// footprints for that direction, from the pixel rays, so a magnified slope stays closed.
#pragma once

#include <algorithm>
#include <cmath>

#include "math/Vec.h"

namespace tav {

// At most this factor on the approximate size: the normal classes are coarse, and a slope seen
// almost edge-on by the capture would otherwise get footprints far past its spacing.
inline constexpr float kLargestStretch = 1.5f;

// The footprint size of a sample of approximate size `size`, whose normal class has the
// inverse `inverseFacing` of the rule's foreshortening factor sqrt(|Vt . N / Vr . N|), seen
// along targetRay after being captured along referenceRay. Both rays have a unit component
// along their camera's axis; the ratio of their lengths (the two off-axis secants) is left
// out, as the rule itself leaves it.
inline float StretchedSize(float size, float inverseFacing, const Vec3& normal,
                           const Vec3& targetRay, const Vec3& referenceRay) {
  // Too small to reach a larger footprint however stretched (a size that is not a number too).
  if (!(size * kLargestStretch >= 1.0f)) return size;
  // Dot products summed in float: math/Vec.h's Dot sums in double, which on vectors costs
  // twice the lanes' work, and a size that moves by a unit in its last place almost never
  // crosses a footprint's or a window's edge.
  auto dot = [](const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  const float target = std::fabs(dot(targetRay, normal));
  const float reference = std::fabs(dot(referenceRay, normal));
  // A division only where the view stretches the surface (never by a reference facing of 0).
  const float stretch = target > reference ? inverseFacing * target / reference : inverseFacing;
  return size * std::min(stretch, kLargestStretch);
}

// The secant of a capture pixel's angle off the capture camera's axis: the length of its ray,
// whose component along the axis is 1. A QP size class stands for a sample's distance along
// that ray, which is its depth along the axis times this secant; the depth correction divides
// it out, so that a size follows the axial depths of the capture and the target, as the
// spacing of a surface's samples does (exactly, where the view moves along the axis). The
// products summed in float, left to right, as the vector splat sums them.
inline float CaptureSecant(const Vec3& ray) {
  return std::sqrt(ray.x * ray.x + ray.y * ray.y + ray.z * ray.z);
}

}  // namespace tav
