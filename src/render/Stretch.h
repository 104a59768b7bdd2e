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
// along targetRay after being captured along referenceRay (neither of unit length).
inline float StretchedSize(float size, float inverseFacing, const Vec3& normal,
                           const Vec3& targetRay, const Vec3& referenceRay) {
  const float cosTarget =
      std::fabs(Dot(targetRay, normal)) * std::sqrt(LengthSquared(referenceRay));
  const float cosReference =
      std::fabs(Dot(referenceRay, normal)) * std::sqrt(LengthSquared(targetRay));
  // cosTarget / cosReference, compared without dividing by a reference facing of 0.
  const float ratio = cosTarget > cosReference ? cosTarget / cosReference : 1.0f;
  return size * std::min(inverseFacing * ratio, kLargestStretch);
}

}  // namespace tav
