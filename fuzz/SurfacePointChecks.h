// What the import readers promise of the surface points they hand on to the projection: a
// finite position within `farthest` of the origin, a patch with finite axes whose radius lies
// in [smallest, largest], and a 24-bit colour.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "make/DepthViews.h"
#include "make/SurfacePoint.h"

namespace tav::fuzz {

inline bool Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline void RequireUsablePoints(const std::vector<make::SurfacePoint>& points, float farthest,
                                float smallest, float largest) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    const make::SurfacePoint& p = points[i];
    const std::string which = "point " + std::to_string(i);
    Require(Finite(p.position) && std::fabs(p.position.x) <= farthest &&
                std::fabs(p.position.y) <= farthest && std::fabs(p.position.z) <= farthest,
            "a point lies at a finite place within reach", which);
    Require(Finite(p.dualU) && Finite(p.dualV), "a point's patch has finite axes", which);
    Require(p.radius >= smallest && p.radius <= largest,
            "a point's patch is of a size the projection handles",
            which + " radius " + std::to_string(p.radius));
    Require(p.colour <= 0xFFFFFFu, "a point's colour is 0x00RRGGBB", which);
  }
}

// The points of a loaded view: one for every measured pixel, each within the reach and of the
// patch sizes the view reader keeps (its pixels' patches are 0.55 to 8 neighbours wide).
inline void RequireViewPoints(const make::DepthView& view) {
  std::vector<make::SurfacePoint> points;
  make::AppendViewPoints(view, points);
  std::size_t measured = 0;
  for (std::size_t i = 0; i < view.depth.values.size(); ++i)
    measured += view.depth.values[i] != 0 && (view.colour.alpha.empty() || view.colour.alpha[i]);
  Require(points.size() == measured, "every measured pixel gives one point");
  RequireUsablePoints(points, make::kFarthestPoint, 0.5f * make::kSmallestPatch,
                      20.0f * make::kLargestPatch);
}

}  // namespace tav::fuzz
