#include "render/WarpGeometry.h"

#include <cmath>

namespace tav {

namespace {

// Truncates toward zero after clamping to a range just wider than [lo, hi], so
// that an epipole far outside (or not a number) converts without overflow and
// still compares below lo or at or above hi as the unclamped value would.
int TruncateNear(float v, int lo, int hi) {
  const float below = static_cast<float>(lo) - 2.0f;
  const float above = static_cast<float>(hi) + 2.0f;
  if (!(v > below)) return lo - 2;
  if (v > above) return hi + 2;
  return static_cast<int>(v);
}

}  // namespace

Epipole LocateEpipole(const Vec4& centre, const ClipRect& rect) {
  float w = centre.w;
  if (w >= 0.0f && w < 0.001f) {
    w = 0.001f;
  } else if (w < 0.0f && w > -0.001f) {
    w = -0.001f;
  }
  Epipole e;
  e.x = TruncateNear(centre.x / w, rect.x0, rect.x1);
  e.y = TruncateNear(centre.y / w, rect.y0, rect.y1);
  if (1.0f / w >= 0.0f) {
    e.s = 0;
    if (e.x < rect.x0) e.x = rect.x0;
    if (e.x >= rect.x1) e.x = rect.x1;
    if (e.y < rect.y0) e.y = rect.y0;
    if (e.y >= rect.y1) e.y = rect.y1;
  } else {
    e.s = 1;
    if (e.x < rect.x0) e.x = rect.x0 - 1;
    if (e.x >= rect.x1) e.x = rect.x1 - 1;
    if (e.y < rect.y0) e.y = rect.y0 - 1;
    if (e.y >= rect.y1) e.y = rect.y1 - 1;
  }
  return e;
}

WarpGeometry ComputeWarpGeometry(const Matrix4& referenceFull, const Matrix4& viewMatrix,
                                 const ClipRect& rect) {
  WarpGeometry g;
  g.warp = viewMatrix * Inverse(referenceFull);
  g.depthStep = Apply(g.warp, {0.0f, 0.0f, 1.0f, 0.0f});
  g.centre = Apply(Inverse(g.warp), {0.0f, 0.0f, -1.0f, 0.0f});
  g.epipole = LocateEpipole(g.centre, rect);
  return g;
}

}  // namespace tav
