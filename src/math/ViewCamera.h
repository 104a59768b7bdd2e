#pragma once

#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "math/Matrix4.h"
#include "math/TextSink.h"
#include "math/Vec.h"

namespace tav {

// Compact camera: the reference view of every depth image and the viewer's
// eye. Stored in image files (176 bytes); note projection comes before viewport.
struct ViewCamera {
  Matrix4 projection;  // eye to clip
  Matrix4 viewport;    // normalised device coordinates to pixels
  Vec3 pos;
  Vec3 dir;
  Vec3 up;
  float near = 0.0f;
  float far = 0.0f;
  float fov = 0.0f;

  // The view a loader builds when a file carries none: 90-degree square
  // frustum (near 1, far 1000) at the origin looking down -z, for a
  // width x height image.
  static ViewCamera Reference(int width, int height);

  // LookAt(dir, up) * Translation(-pos): world to eye.
  [[nodiscard]] Matrix4 ViewMatrix() const {
    return Matrix4::LookAt(dir, up) * Matrix4::Translation(-pos);
  }
  // viewport * projection * ViewMatrix: world to (pixel x, pixel y, normalised
  // depth) after the homogeneous divide.
  [[nodiscard]] Matrix4 FullMatrix() const { return viewport * projection * ViewMatrix(); }

  // tan of half the field of view across the picture's height: fov spans the width, and the
  // projection's extents give the height its share (a square frustum, as Reference builds
  // it, spans the same angle both ways whatever the viewport). tan(fov / 2) when the
  // projection gives no shape.
  [[nodiscard]] float VerticalTangent() const;

  // projection = Frustum(-near, near, -near, near, near, far): 90-degree square.
  void ResetProjection() { projection = Matrix4::Frustum(-near, near, -near, near, near, far); }

  // Text dump, standard output by default.
  void Dump(std::FILE* out = stdout) const;
  // Lens, frame, then viewport * projection * view side by side.
  void Dump(const TextSink& sink) const;
};

static_assert(sizeof(ViewCamera) == 176, "ViewCamera is a file record");
static_assert(std::is_standard_layout_v<ViewCamera>);
static_assert(std::is_trivially_copyable_v<ViewCamera>);
static_assert(offsetof(ViewCamera, projection) == 0);
static_assert(offsetof(ViewCamera, viewport) == 64);
static_assert(offsetof(ViewCamera, pos) == 128);
static_assert(offsetof(ViewCamera, dir) == 140);
static_assert(offsetof(ViewCamera, up) == 152);
static_assert(offsetof(ViewCamera, near) == 164);
static_assert(offsetof(ViewCamera, far) == 168);
static_assert(offsetof(ViewCamera, fov) == 172);

}  // namespace tav
