// Shrinks the rectangle of the reference image that the warp walks to the part
// whose viewing volume meets the target camera's: both frusta are convex
// polyhedra, their intersection is projected into the reference image and its
// bounding box becomes the rectangle.
#pragma once

#include "math/Matrix4.h"
#include "math/ViewCamera.h"
#include "poly/Polyhedron.h"
#include "render/WarpGeometry.h"

namespace tav {

class FrustumClipper {
 public:
  // Builds the reference frustum once per image; the rectangle starts as the
  // whole image.
  void Prepare(const ViewCamera& reference, const Matrix4& referenceFull, int width, int height);

  // Intersects the target frustum with the reference frustum. Answers false
  // (no overlap: draw nothing) or true with the rectangle in `rect`.
  bool Clip(const ViewCamera& target, ClipRect& rect);

  [[nodiscard]] bool Prepared() const { return prepared_; }

 private:
  Polyhedron reference_;
  Polyhedron target_;
  Polyhedron clipped_;
  Matrix4 referenceFull_;
  int width_ = 0;
  int height_ = 0;
  ClipRect rect_;
  ViewCamera last_;  // the target of the last clip
  bool hasLast_ = false;
  bool overlap_ = true;
  bool prepared_ = false;
};

// The camera's viewing volume: its position and axes, full field of view,
// near and far values.
CameraVolume VolumeOf(const ViewCamera& camera);

// The rectangle of the reference image covered by the projection of the given
// points (vertices of the clipped reference frustum), as integer bounds
// clamped to [0, width) x [0, height): every pixel whose centre lies within
// the projection's extent is inside.
ClipRect BoundsOfProjection(const Matrix4& referenceFull, const PolyVertex* vertices, int count,
                            int width, int height);

}  // namespace tav
