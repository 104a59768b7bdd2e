#include "Capture.h"

#include "math/Box.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace tav::make {

namespace {

// up made orthogonal to dir; a fallback when the two are (nearly) parallel.
Vec3 TrueUp(const Vec3& dir, Vec3 up) {
  Vec3 right = Cross(dir, up);
  if (Length(right) < 1e-4f) {
    up = std::fabs(dir.y) < 0.9f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{0.0f, 0.0f, 1.0f};
    right = Cross(dir, up);
  }
  Normalize(right);
  return Cross(right, dir);
}

// The default view: along -z with y up, unless the model is a sheet (a planar scan, a decal, a
// flat polygon) lying across x or y, which that view would see edge-on, as nothing: then it is
// seen face-on, along -x with y up, or down along -y with -z up.
void DefaultView(const Vec3& lo, const Vec3& hi, Vec3& dir, Vec3& up) {
  const Vec3 extent = hi - lo;
  const float flat = kFlatShare * std::max({extent.x, extent.y, extent.z});
  dir = {0.0f, 0.0f, -1.0f};
  up = {0.0f, 1.0f, 0.0f};
  if (extent.z <= flat) return;  // flat across z: the default sees it face-on already
  if (extent.x <= flat) {
    dir = {-1.0f, 0.0f, 0.0f};
  } else if (extent.y <= flat) {
    dir = {0.0f, -1.0f, 0.0f};
    up = {0.0f, 0.0f, -1.0f};
  }
}

}  // namespace

Lens LensFor(float fov, int width, int height) {
  float t = std::tan(0.5f * fov);
  Lens lens;
  if (width >= height) {
    lens.tanX = t;
    lens.tanY = t * float(height) / float(width);
  } else {
    lens.tanY = t;
    lens.tanX = t * float(width) / float(height);
  }
  return lens;
}

ViewCamera MakeViewCamera(const Vec3& eye, const Vec3& dir, const Vec3& up, float fov, float near,
                          float far, int width, int height) {
  ViewCamera camera;
  camera.pos = eye;
  camera.dir = Normalized(dir);
  camera.up = TrueUp(camera.dir, Normalized(up));
  camera.near = near;
  camera.far = far;
  Lens lens = LensFor(fov, width, height);
  camera.fov = 2.0f * std::atan(lens.tanX);
  camera.projection = Matrix4::Frustum(-near * lens.tanX, near * lens.tanX, -near * lens.tanY,
                                       near * lens.tanY, near, far);
  camera.viewport = Matrix4::Viewport(0, width, 0, height);
  return camera;
}

ViewCamera Resized(const ViewCamera& camera, int width, int height) {
  ViewCamera resized = camera;
  resized.viewport = Matrix4::Viewport(0, width, 0, height);
  return resized;
}

bool FitCapture(const Model& model, const CaptureOptions& options, ViewCamera& camera,
                std::string& error) {
  Vec3 lo, hi;
  model.Bounds(lo, hi);
  Vec3 defaultDir, defaultUp;
  DefaultView(lo, hi, defaultDir, defaultUp);
  Vec3 dir = Normalized(options.dir.value_or(defaultDir));
  Vec3 up = TrueUp(dir, options.up.value_or(options.dir ? Vec3{0.0f, 1.0f, 0.0f} : defaultUp));
  Vec3 right = Cross(dir, up);
  float fov = options.fov.value_or(kViewerFov);
  if (!(fov > 0.0f && fov < 3.1f)) {
    error = "field of view must lie between 0 and 3.1 radians";
    return false;
  }
  Lens lens = LensFor(fov, options.width, options.height);

  Vec3 centre = 0.5f * (lo + hi);
  Vec3 corners[8];
  for (int i = 0; i < 8; ++i) corners[i] = Corner({lo, hi}, i);

  Vec3 eye;
  if (options.eye) {
    eye = *options.eye;
  } else {
    // Back away from the centre along -dir until every corner is inside the frustum.
    float distance = 0.0f;
    for (const Vec3& corner : corners) {
      Vec3 d = corner - centre;
      float depth = Dot(d, dir);
      distance = std::max(distance, std::fabs(Dot(d, right)) / (kFitMargin * lens.tanX) - depth);
      distance = std::max(distance, std::fabs(Dot(d, up)) / (kFitMargin * lens.tanY) - depth);
    }
    float size = Length(hi - lo);
    eye = centre - std::max(distance, 1e-3f * size + 1e-6f) * dir;
  }

  float nearest = std::numeric_limits<float>::max(), farthest = -nearest;
  for (const Vec3& corner : corners) {
    float depth = Dot(corner - eye, dir);
    nearest = std::min(nearest, depth);
    farthest = std::max(farthest, depth);
  }
  if (!(farthest > 0.0f)) {
    error = "the camera looks away from the model";
    return false;
  }
  float far = options.far.value_or(farthest * 1.01f);
  float near = options.near.value_or(nearest > 0.0f ? nearest * 0.99f : farthest * 1e-3f);
  if (!(near > 0.0f && far > near)) {
    error = "near and far must satisfy 0 < near < far";
    return false;
  }
  camera = MakeViewCamera(eye, dir, up, fov, near, far, options.width, options.height);
  return true;
}

float TangentToHold(const Lens& spread, int width, int height) {
  const float larger = float(std::max(width, height));
  return std::max(spread.tanX * larger / float(width), spread.tanY * larger / float(height)) /
         kFitMargin;
}

std::optional<CaptureOptions> Widened(const CaptureOptions& capture, float tangent) {
  const float widening = tangent / std::tan(0.5f * kViewerFov);
  // Checked before any side is converted: a tangent that is not a number or huge would not be.
  if (!(tangent > 0.0f && widening <= kLargestWidening)) return std::nullopt;
  // The same pixels at the sides: the viewer's pixel centres stay on the capture's.
  auto widen = [widening](int side) {
    return side + 2 * int(std::ceil(0.5f * float(side) * (widening - 1.0f)));
  };
  const int width = widen(capture.width), height = widen(capture.height);
  if (std::max(width, height) > kMaxImageSide) return std::nullopt;
  const int larger = std::max(capture.width, capture.height);
  CaptureOptions widened = capture;
  widened.fov = 2.0f * std::atan(std::tan(0.5f * kViewerFov) * float(std::max(width, height)) /
                                 float(larger));
  widened.width = width;
  widened.height = height;
  return widened;
}

std::optional<CaptureOptions> SensorCapture(const Model& model, const CaptureOptions& options) {
  if (!model.sensor || options.eye || options.dir || model.points.empty()) return std::nullopt;
  const SensorPose& sensor = *model.sensor;
  const float widest = 2.0f * std::atan(kLargestWidening * std::tan(0.5f * kViewerFov));
  const Lens lens = LensFor(widest, options.width, options.height);
  Lens spread{0.0f, 0.0f};
  float nearest = std::numeric_limits<float>::max(), farthest = 0.0f;
  std::size_t held = 0;
  for (const SurfacePoint& point : model.points) {
    const Vec3 d = point.position - sensor.position;
    const float depth = Dot(d, sensor.forward);
    const float x = std::fabs(Dot(d, sensor.right)), y = std::fabs(Dot(d, sensor.down));
    if (!(depth > 0.0f && x <= kFitMargin * lens.tanX * depth &&
          y <= kFitMargin * lens.tanY * depth))
      continue;
    ++held;
    spread = {std::max(spread.tanX, x / depth), std::max(spread.tanY, y / depth)};
    nearest = std::min(nearest, depth);
    farthest = std::max(farthest, depth);
  }
  if (double(held) < kSensorShare * double(model.points.size())) return std::nullopt;
  CaptureOptions capture = options;
  capture.eye = sensor.position;
  capture.dir = sensor.forward;
  if (!capture.up) capture.up = -sensor.down;
  if (!capture.near) capture.near = 0.99f * nearest;
  if (!capture.far) capture.far = 1.01f * farthest;
  if (capture.fov) return capture;
  // The viewer's own field of view where it holds the points; wider, and as many more
  // pixels, where it does not.
  const float tangent = TangentToHold(spread, capture.width, capture.height);
  if (tangent <= std::tan(0.5f * kViewerFov)) return capture;
  std::optional<CaptureOptions> widened = Widened(capture, tangent);
  if (!widened) {
    capture.fov = 2.0f * std::atan(tangent);  // too many pixels: wider at the size given
    return capture;
  }
  // Pixels finer than the sensor's own add samples but no detail (a phone's 256x192 depth map
  // widened at the viewer's pitch would take twenty times its points): no more than the
  // sensor's own across the view, nor fewer than the size asked for.
  if (sensor.pixelTangent > 0.0f) {
    const int asked = std::max(capture.width, capture.height);
    const int larger = std::max(widened->width, widened->height);
    const float own = std::ceil(2.0f * tangent / sensor.pixelTangent);
    if (float(asked) < own && own < float(larger)) {
      const float scale = own / float(larger);
      widened->width = std::max(1, int(std::lround(float(widened->width) * scale)));
      widened->height = std::max(1, int(std::lround(float(widened->height) * scale)));
    } else if (own <= float(asked)) {
      widened->width = capture.width;
      widened->height = capture.height;
    }
  }
  return widened;
}

PixelRays::PixelRays(const ViewCamera& camera, int w, int h)
    : eye(camera.pos), forward(Normalized(camera.dir)), width(w), height(h) {
  right = Normalized(Cross(forward, camera.up));
  up = Cross(right, forward);
  // The projection's diagonal holds the window's half extents at unit distance, whichever
  // way the camera was built.
  lens.tanX = 1.0f / camera.projection(0, 0);
  lens.tanY = 1.0f / camera.projection(1, 1);
}

Vec3 PixelRays::Direction(float column, float row) const {
  // The viewport puts pixel centres on integers: column c lies at NDC (2c + 1 - W) / W.
  float x = (2.0f * column + 1.0f - float(width)) / float(width);
  float y = (2.0f * row + 1.0f - float(height)) / float(height);
  return forward + (x * lens.tanX) * right + (y * lens.tanY) * up;
}

}  // namespace tav::make
