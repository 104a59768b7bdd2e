#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "math/Matrix4.h"
#include "math/TextSink.h"
#include "math/Vec.h"

namespace tav {

// Result of Camera::Project.
struct ProjectedPoint {
  float x = 0.0f;         // pixel column
  float y = 0.0f;         // pixel row, 0 at the bottom
  float depth = 0.0f;     // distance along dir
  float distance = 0.0f;  // distance from the eye
  bool visible = false;
};

// Full camera of a depth image. Stored byte for byte in image files (352 bytes,
// field order below), so every field is a plain float, int32 or a record of them.
// The setters keep the derived matrices consistent with the fields:
//   rotation = LookAt(dir, up), Affine = rotation * Translation(-pos),
//   Projection = Frustum(left, right, bottom, top, fl, clip_far) when fl >= 0.
struct Camera {
  Matrix4 Viewport;    // normalised device coordinates to pixels
  Matrix4 Projection;  // eye to clip
  Matrix4 Affine;      // world to eye
  Matrix4 rotation;    // LookAt(dir, up)
  Vec3 pos;
  Vec3 dir;
  Vec3 up;
  Vec3 bi;           // the image's horizontal axis, as supplied with the frame
  float fov = 0.0f;  // larger of fovx and fovy
  float fovx = 0.0f;
  float fovy = 0.0f;
  float fl = 0.0f;  // focal length; negative (-1) marks an orthographic camera
  float left = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float top = 0.0f;
  float clip_near = 0.0f;
  float clip_far = 0.0f;
  int32_t xres = 0;
  int32_t yres = 0;

  // Frame and derived rotation and Affine.
  void SetFrame(const Vec3& pos, const Vec3& dir, const Vec3& up, const Vec3& bi);
  void UpdateAffine();

  // Symmetric window at distance fl for the given field of view; bottom and
  // top are the horizontal extent divided by aspect.
  void SetPerspective(float fl, float fov, float aspect, float near, float far);
  void SetPerspectiveSquare(float fl, float fov, float near, float far);
  void SetWindow(float left, float right, float bottom, float top, float fl, float far);
  // Rebuilds Projection from the stored window (orthographic when fl < 0).
  void UpdateProjection();
  void SetViewport(int x0, int x1, int y0, int y1);
  void SetResolution(int32_t x, int32_t y) {
    xres = x;
    yres = y;
  }
  void SetClip(float near, float far) {
    clip_near = near;
    clip_far = far;
  }

  [[nodiscard]] Matrix4 GetViewport() const { return Viewport; }
  [[nodiscard]] Matrix4 GetProjection() const { return Projection; }
  [[nodiscard]] Matrix4 GetAffine() const { return Affine; }
  [[nodiscard]] Matrix4 GetRotation() const { return rotation; }
  [[nodiscard]] std::pair<int32_t, int32_t> Resolution() const { return {xres, yres}; }
  [[nodiscard]] std::pair<float, float> Clip() const { return {clip_near, clip_far}; }

  // Viewport * Projection * Affine: world to (pixel x, pixel y, normalised depth).
  [[nodiscard]] Matrix4 FullMatrix() const { return Viewport * Projection * Affine; }

  // World point to pixel through the lens fields (uses bi as the horizontal
  // axis, unlike FullMatrix which uses dir x up).
  [[nodiscard]] ProjectedPoint Project(const Vec3& p) const;

  // Text dump, standard output by default.
  void Dump(std::FILE* out = stdout) const;
  // The same lines without the VP block, one string per line.
  void Dump(const TextSink& sink) const;
};

static_assert(sizeof(Camera) == 352, "Camera is a file record");
static_assert(std::is_standard_layout_v<Camera>);
static_assert(std::is_trivially_copyable_v<Camera>);
static_assert(offsetof(Camera, Viewport) == 0);
static_assert(offsetof(Camera, Projection) == 64);
static_assert(offsetof(Camera, Affine) == 128);
static_assert(offsetof(Camera, rotation) == 192);
static_assert(offsetof(Camera, pos) == 256);
static_assert(offsetof(Camera, dir) == 268);
static_assert(offsetof(Camera, up) == 280);
static_assert(offsetof(Camera, bi) == 292);
static_assert(offsetof(Camera, fov) == 304);
static_assert(offsetof(Camera, fovx) == 308);
static_assert(offsetof(Camera, fovy) == 312);
static_assert(offsetof(Camera, fl) == 316);
static_assert(offsetof(Camera, left) == 320);
static_assert(offsetof(Camera, right) == 324);
static_assert(offsetof(Camera, bottom) == 328);
static_assert(offsetof(Camera, top) == 332);
static_assert(offsetof(Camera, clip_near) == 336);
static_assert(offsetof(Camera, clip_far) == 340);
static_assert(offsetof(Camera, xres) == 344);
static_assert(offsetof(Camera, yres) == 348);

}  // namespace tav
