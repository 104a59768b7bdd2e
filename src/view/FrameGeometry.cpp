#include "view/FrameGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/WorkerPool.h"

namespace tav {

float FrameGeometry::RenderFov(float fov) const {
  const float t = std::tan(0.5f * fov) * static_cast<float>(RenderWidth()) /
                  static_cast<float>(std::max(width_, 1));
  return 2.0f * std::atan(t);
}

ViewCamera FrameGeometry::RenderCamera(const ViewCamera& camera) const {
  ViewCamera render = camera;
  render.fov = RenderFov(camera.fov);
  render.viewport = Matrix4::Viewport(0, RenderWidth(), 0, RenderHeight());
  // The frustum widens with the frame, each side by its own share (square pixels).
  render.projection(0, 0) *= static_cast<float>(std::max(width_, 1)) / RenderWidth();
  render.projection(1, 1) *= static_cast<float>(std::max(height_, 1)) / RenderHeight();
  return render;
}

Matrix4 FrameGeometry::RenderMatrix(const Matrix4& cameraMatrix, float fov) const {
  // Square pixels: the half extents at unit distance grow with the pixel counts.
  const float perPixel = std::tan(0.5f * fov) / static_cast<float>(std::max(width_, 1));
  const float tx = perPixel * static_cast<float>(RenderWidth());
  const float ty = perPixel * static_cast<float>(RenderHeight());
  return Matrix4::Viewport(0, RenderWidth(), 0, RenderHeight()) *
         Matrix4::Frustum(-tx, tx, -ty, ty, 1.0f, -1.0f) * cameraMatrix;
}

float FrameGeometry::FocalLength(float fov) const {
  return 0.5f * static_cast<float>(std::max(width_, 1)) / std::tan(0.5f * fov);
}

void FrameGeometry::Present(const FrameBuffer& rendered, FrameBuffer& picture) const {
  if (rendered.width != RenderWidth() || rendered.height != RenderHeight() ||
      picture.width != width_ || picture.height != height_ || picture.pixels.empty()) {
    return;
  }
  // Cut into bands of rows on the worker pool at full-screen sizes, where one thread's copy
  // is a sizeable part of the frame.
  WorkerPool::Shared().RunParts(picture.pixels.size(), [&](int part, int parts) {
    const int y0 = height_ * part / parts, y1 = height_ * (part + 1) / parts;
    for (int y = y0; y < y1; ++y) {
      const auto from = rendered.pixels.begin() +
                        static_cast<std::ptrdiff_t>(y + margin_) * rendered.width + margin_;
      std::copy(from, from + width_,
                picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width);
    }
  });
}

float FrameGeometry::LevelDistance(float distance, float fov, float startFov,
                                   int referenceWidth) const {
  // A sample's projected size is proportional to width / (distance * tan(fov / 2)).
  return distance * (std::tan(0.5f * fov) / std::tan(0.5f * startFov)) *
         (static_cast<float>(referenceWidth) / static_cast<float>(std::max(width_, 1)));
}

}  // namespace tav
