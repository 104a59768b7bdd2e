// Where the presented picture sits in the frame the renderers draw. The render
// frame is larger by a margin on every side, with the field of view widened to
// match, and the picture is its centre: the guard band keeps samples a few
// pixels away from the render frame's edges, and the margin puts those strips
// outside the picture, so every presented pixel can receive the footprints of
// samples on both sides of it. Pixels stay square and the centres of the
// presented pixels fall exactly where the camera's own view puts them.
#pragma once

#include "image/FrameBuffer.h"
#include "math/Matrix4.h"
#include "math/ViewCamera.h"

namespace tav {

class FrameGeometry {
 public:
  // The guard band draws a sample only when its pixel px satisfies
  // kGuardLow <= px <= renderWidth - kGuardHigh (likewise rows), and its footprint reaches
  // kFootprintRadius pixels beyond px. The picture's edge pixels m and m + width - 1 must be
  // reachable from samples beyond them: m - radius >= kGuardLow and
  // m + width - 1 + radius <= width + 2 m - kGuardHigh.
  static constexpr int kGuardLow = 3;
  static constexpr int kGuardHigh = 6;
  static constexpr int kFootprintRadius = 3;
  static constexpr int kMargin = kGuardHigh + kFootprintRadius - 1 > kGuardLow + kFootprintRadius
                                     ? kGuardHigh + kFootprintRadius - 1
                                     : kGuardLow + kFootprintRadius;

  FrameGeometry() = default;
  FrameGeometry(int width, int height) : width_(width), height_(height) {}

  [[nodiscard]] int Width() const { return width_; }
  [[nodiscard]] int Height() const { return height_; }
  [[nodiscard]] int RenderWidth() const { return width_ + 2 * kMargin; }
  [[nodiscard]] int RenderHeight() const { return height_ + 2 * kMargin; }

  // The horizontal field of view of the render frame for a picture whose width spans fov.
  [[nodiscard]] float RenderFov(float fov) const;
  // The camera as the renderers see it: the same pose with the render frame's field of view.
  [[nodiscard]] ViewCamera RenderCamera(const ViewCamera& camera) const;
  // World to render-frame pixels: viewport, the mono frustum (near 1, far -1) of the render
  // frame and the camera matrix, so that a warped point's n = Z / W is -1 / distance.
  [[nodiscard]] Matrix4 RenderMatrix(const Matrix4& cameraMatrix, float fov) const;
  // The row of the render frame that a row of the picture is.
  [[nodiscard]] int RenderRow(int pictureRow) const { return pictureRow + kMargin; }

  // Copies the picture out of a rendered frame (both sized by this geometry).
  void Present(const FrameBuffer& rendered, FrameBuffer& picture) const;

  // The viewing distance at which the view's start lens (field of view startFov across a
  // referenceWidth-pixel picture) shows a sample as large as this lens shows it at `distance`:
  // pyramid levels are switched by distances measured with that start lens.
  [[nodiscard]] float LevelDistance(float distance, float fov, float startFov,
                                    int referenceWidth) const;

 private:
  int width_ = 0;
  int height_ = 0;
};

}  // namespace tav
