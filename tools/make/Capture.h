// The capture camera of a sampled image: where the rays start and how a pixel maps to a ray.
#pragma once

#include <optional>
#include <string>

#include "Model.h"
#include "math/ViewCamera.h"

namespace tav::make {

// The viewer's picture size and start field of view. A capture takes them by default, so that
// a fresh image opened in the viewer is seen from its own camera at its own resolution, one
// sample per pixel; pyramid switch distances are set so that a level is taken once its
// samples are about one picture pixel apart.
inline constexpr int kViewerSize = 350;
inline constexpr float kViewerFov = 0.7853982f;

// A fitted model fills this share of the view.
inline constexpr float kFitMargin = 0.95f;

// What the user fixed; everything left empty is fitted to the model.
struct CaptureOptions {
  std::optional<Vec3> eye;
  std::optional<Vec3> dir;
  std::optional<Vec3> up;
  std::optional<float> fov;  // full angle in radians, across the larger image side
  std::optional<float> near;
  std::optional<float> far;
  int width = kViewerSize;
  int height = kViewerSize;
};

// Half extents of the view window at unit distance, horizontal and vertical, for a full
// field of view across the larger side of a width x height image.
struct Lens {
  float tanX = 1.0f;
  float tanY = 1.0f;
};
[[nodiscard]] Lens LensFor(float fov, int width, int height);

// A consistent camera (projection, viewport, frame, near, far) for a width x height image
// whose larger side spans fov. The stored fov is the horizontal one, which the renderer
// pairs with the image width.
[[nodiscard]] ViewCamera MakeViewCamera(const Vec3& eye, const Vec3& dir, const Vec3& up, float fov,
                                        float near, float far, int width, int height);

// The same camera for another resolution of the same aspect (a pyramid level).
[[nodiscard]] ViewCamera Resized(const ViewCamera& camera, int width, int height);

// The default frame looks along dir with the whole model in view; near and far enclose the
// model. Without a dir it looks along -z, or face-on at a flat model that view would see
// edge-on (along -x, or down -y). False with a one-line reason when the camera cannot see the model at all.
bool FitCapture(const Model& model, const CaptureOptions& options, ViewCamera& camera,
                std::string& error);

// World-space ray through the centre of pixel (column, row) (row 0 at the bottom): a point at
// eye-space depth t (distance along the view direction) is eye + t * direction.
struct PixelRays {
  PixelRays(const ViewCamera& camera, int width, int height);
  [[nodiscard]] Vec3 Direction(float column, float row) const;

  Vec3 eye, forward, right, up;
  Lens lens;
  int width, height;
};

}  // namespace tav::make
