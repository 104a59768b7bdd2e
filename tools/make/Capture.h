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

// The largest image side: rows of the index arrays count at most 65,535 samples anyway.
inline constexpr int kMaxImageSide = 16384;

// The most a capture widens beyond the viewer's field of view (the tangent of half the angle,
// and the pixels with it) to see all of a model from an eye it keeps: 4 takes the viewer's
// 45 degrees to about 118.
inline constexpr float kLargestWidening = 4.0f;

// The share of a cloud's points that must lie in front of the sensor its file gives, within
// the widest view a capture widens to, for the capture to look from that sensor. A depth
// camera's own points all lie so; a spinning scanner's, all around it, do not.
inline constexpr double kSensorShare = 0.99;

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
// edge-on (along -x, or down -y). False with a one-line reason when the camera cannot see the model
// at all.
bool FitCapture(const Model& model, const CaptureOptions& options, ViewCamera& camera,
                std::string& error);

// The tangent of half the field of view across the larger side of a width x height view that
// holds, with the fitting margin, what spans `spread` (the largest |x| / depth and |y| / depth
// in the eye's frame).
[[nodiscard]] float TangentToHold(const Lens& spread, int width, int height);

// The capture widened from the viewer's field of view to the tangent (as TangentToHold gives
// it), with as many more pixels at the sides, so that the viewer opening the image from its
// eye still shows one sample per picture pixel. Nothing when that widens it beyond
// kLargestWidening or kMaxImageSide.
[[nodiscard]] std::optional<CaptureOptions> Widened(const CaptureOptions& capture, float tangent);

// The capture from the sensor a cloud's file gives (Model::sensor), when the options give
// neither an eye nor a direction and at least kSensorShare of the points lie in front of it
// within the widest view: the eye at the sensor looking along its +z, its -y up, and what the
// options leave open (field of view, near, far) fitted to those points, widened as Widened
// does. Nothing otherwise: the capture stays as it is.
[[nodiscard]] std::optional<CaptureOptions> SensorCapture(const Model& model,
                                                          const CaptureOptions& options);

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
