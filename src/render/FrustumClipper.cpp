#include "render/FrustumClipper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tav {

CameraVolume VolumeOf(const ViewCamera& camera) {
  CameraVolume v;
  v.eye = {camera.pos.x, camera.pos.y, camera.pos.z};
  v.dir = {camera.dir.x, camera.dir.y, camera.dir.z};
  v.up = {camera.up.x, camera.up.y, camera.up.z};
  // The volume is square: it takes the larger of the picture's two angles.
  v.fov = std::max(camera.fov, 2.0f * std::atan(camera.VerticalTangent()));
  v.nearDistance = camera.near;
  v.farDistance = camera.far;
  return v;
}

ClipRect BoundsOfProjection(const Matrix4& referenceFull, const PolyVertex* vertices, int count,
                            int width, int height) {
  float minX = 1000000.0f, minY = 1000000.0f;
  float maxX = -1000000.0f, maxY = -1000000.0f;
  for (int i = 0; i < count; ++i) {
    const Vec4 h = Apply(referenceFull, {vertices[i].x, vertices[i].y, vertices[i].z, 1.0f});
    const float x = h.x / h.w;
    const float y = h.y / h.w;
    // Comparisons skip NaN; the extremes stay within +-1e6, so the
    // conversions below cannot overflow.
    if (x < minX) minX = std::max(x, -1000000.0f);
    if (x > maxX) maxX = std::min(x, 1000000.0f);
    if (y < minY) minY = std::max(y, -1000000.0f);
    if (y > maxY) maxY = std::min(y, 1000000.0f);
  }
  // The samples of pixel x lie at x (pixel centres are whole numbers here), so
  // the walk needs every column with minX <= x <= maxX: the truncated minimum
  // is at or below the first, and the last is floor(maxX), hence maxX + 1.
  ClipRect r;
  r.x0 = std::max(static_cast<int>(minX), 0);
  r.x1 = std::min(static_cast<int>(maxX + 1.0f), width);
  r.y0 = std::max(static_cast<int>(minY), 0);
  r.y1 = std::min(static_cast<int>(maxY + 1.0f), height);
  return r;
}

void FrustumClipper::Prepare(const ViewCamera& reference, const Matrix4& referenceFull, int width,
                             int height) {
  reference_.BuildFromCamera(VolumeOf(reference));
  referenceFull_ = referenceFull;
  width_ = width;
  height_ = height;
  rect_ = {0, width, 0, height};
  overlap_ = true;
  prepared_ = true;
  hasLast_ = false;
}

bool FrustumClipper::Clip(const ViewCamera& target, ClipRect& rect) {
  // A frame redrawn from the same pose keeps its rectangle (and allocates
  // nothing).
  if (hasLast_ && std::memcmp(&last_, &target, sizeof(ViewCamera)) == 0) {
    rect = rect_;
    return overlap_;
  }
  last_ = target;
  hasLast_ = true;
  target_.BuildFromCamera(VolumeOf(target));
  const int r = Polyhedron::Intersect(reference_, target_, clipped_);
  if (r == kClipEmpty) {
    overlap_ = false;
    rect_ = {};
    rect = rect_;
    return false;
  }
  const bool touched = r == kClipClipped;
  overlap_ = true;
  if (!touched) {
    rect_ = {0, width_, 0, height_};
  } else {
    const auto vertices = clipped_.Vertices();
    rect_ = BoundsOfProjection(referenceFull_, vertices.data(), static_cast<int>(vertices.size()),
                               width_, height_);
  }
  rect = rect_;
  return true;
}

}  // namespace tav
