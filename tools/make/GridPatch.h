// The patch of a sample taken on a grid (a depth view's pixel, an organised cloud's point)
// from its neighbours on the grid: a parallelogram spanned by the differences to the
// neighbours that lie on the same surface, one along each axis of the grid. Depth views and
// organised clouds both call these, a sample at a time; they are written without branches so
// that the depth views' loops over rows stay vector code.
#pragma once

#include <cmath>
#include <limits>

#include "math/Vec.h"

namespace tav::make {

// Neighbouring samples lie on the same surface when their depths differ by no more than a
// surface turned this steeply from the sensor would make them (tan of about 83 degrees), in
// the sample's own size at its depth.
inline constexpr float kMaxSlope = 8.0f;

// A sample's patch is a parallelogram reaching a little past the middle to its neighbours
// (half the way would tile the surface exactly), so that curved surfaces show no cracks
// between patches while silhouettes grow by no more than that little.
inline constexpr float kPatchCover = 0.55f;

// A surface turned more steeply than kMaxSlope from the sensor (a far floor, a wall seen down
// its length) still has both neighbours on it, one nearer and one farther, at gaps that nearly
// agree (the depths' second difference small against their first); across a jump in depth the
// gaps before and after a sample differ widely, or go the same way. Gaps agree when the larger
// is at most this many times the smaller. Along a plane they grow from one to the next by about
// twice the step between rays over the angle at which the rays meet it, so a plane keeps its
// neighbours until the rays meet it at about four steps.
inline constexpr float kSmoothGaps = 1.5f;

// Along a plane, gaps that agree by kSmoothGaps are never longer than a quarter of the
// sample's depth (the rays meet it at five steps or more). A sensor's mixed pixel at a
// silhouette, its depth anywhere between the foreground's and the background's, can have gaps
// that agree too; bounding the farther gap by a little more than that quarter keeps such a pixel
// from spanning a jump wider than most of the foreground's depth as a sheet.
inline constexpr float kGrazeReach = 0.3f;

// One axis of a sample's patch: toward the neighbour on the same surface that is nearer in
// depth (`before` and `after` are their depths, 0 for none; the later one on a tie), or the
// sample's own size (`own`) when neither lies within `limit` of `depth`. Where neither does
// but the gaps to both agree (a surface seen at a graze, see kSmoothGaps), the axis is half
// the way from one to the other, which lies along the surface and reaches past the middle to
// the farther neighbour as its patch reaches back to the middle. Every case is worked out
// and one chosen.
inline void PatchAxis(float depth, float before, float after, float limit, const Vec3& toBefore,
                      const Vec3& toAfter, const Vec3& own, float& x, float& y, float& z) {
  const float inf = std::numeric_limits<float>::infinity();
  const float gapBefore = before != 0.0f ? std::fabs(before - depth) : inf;
  const float gapAfter = after != 0.0f ? std::fabs(after - depth) : inf;
  const bool useAfter = gapAfter <= (gapBefore < limit ? gapBefore : limit);
  const bool useBefore = (!useAfter) & (gapBefore <= limit);
  // Both neighbours beyond the limit, one nearer and one farther, at gaps that agree (the
  // infinite gap of a missing neighbour agrees with none).
  const float nearGap = gapBefore < gapAfter ? gapBefore : gapAfter;
  const float farGap = gapBefore < gapAfter ? gapAfter : gapBefore;
  const bool graze = (!useAfter) & (!useBefore) & ((before - depth) * (after - depth) < 0.0f) &
                     (farGap <= kSmoothGaps * nearGap) & (farGap <= kGrazeReach * depth);
  const float half = 0.5f * kPatchCover;
  x = useAfter    ? kPatchCover * toAfter.x
      : useBefore ? kPatchCover * toBefore.x
      : graze     ? half * (toAfter.x - toBefore.x)
                  : own.x;
  y = useAfter    ? kPatchCover * toAfter.y
      : useBefore ? kPatchCover * toBefore.y
      : graze     ? half * (toAfter.y - toBefore.y)
                  : own.y;
  z = useAfter    ? kPatchCover * toAfter.z
      : useBefore ? kPatchCover * toBefore.z
      : graze     ? half * (toAfter.z - toBefore.z)
                  : own.z;
}

// A parallelogram patch through its dual axes (see SurfacePoint) and the radius that bounds
// it.
struct GridPatch {
  float ux, uy, uz, vx, vy, vz, radius;
};

// The patch spanned by the axes a and b, or by the sample's own axes (`ownA`, `ownB`, facing
// the sensor, of squared lengths `ownAA` and `ownBB`, at right angles) where a and b
// (nearly) line up.
inline GridPatch SpannedPatch(float ax, float ay, float az, float bx, float by, float bz,
                              const Vec3& ownA, const Vec3& ownB, float ownAA, float ownBB) {
  float aa = ax * ax + ay * ay + az * az, bb = bx * bx + by * by + bz * bz;
  float ab = ax * bx + ay * by + az * bz;
  const bool flat = !(aa * bb - ab * ab > 1e-12f * aa * bb);
  ax = flat ? ownA.x : ax, ay = flat ? ownA.y : ay, az = flat ? ownA.z : az;
  bx = flat ? ownB.x : bx, by = flat ? ownB.y : by, bz = flat ? ownB.z : bz;
  aa = flat ? ownAA : aa, bb = flat ? ownBB : bb, ab = flat ? 0.0f : ab;
  const float inv = 1.0f / (aa * bb - ab * ab);
  return {inv * (bb * ax - ab * bx),    inv * (bb * ay - ab * by), inv * (bb * az - ab * bz),
          inv * (aa * bx - ab * ax),    inv * (aa * by - ab * ay), inv * (aa * bz - ab * az),
          std::sqrt(aa) + std::sqrt(bb)};
}

}  // namespace tav::make
