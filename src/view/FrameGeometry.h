// Where the presented picture sits in the frame the renderers draw. The render
// frame is larger by a margin on every side, with the field of view widened to
// match, and the picture is its centre: the guard band keeps samples a few
// pixels away from the render frame's edges, and the margin puts those strips
// outside the picture, so every presented pixel can receive the footprints of
// samples on both sides of it. Pixels stay square and the centres of the
// presented pixels fall exactly where the camera's own view puts them. The margin
// follows the footprints: a magnified view's depth-aware windows reach further
// than the kernels, and take a wider one (MarginForFrame).
#pragma once

#include <algorithm>

#include "image/FrameBuffer.h"
#include "math/Matrix4.h"
#include "math/ViewCamera.h"
#include "render/Footprints.h"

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
  // The depth-aware splat's windows tile a surface, so a sample the guard band drops takes
  // cells no other sample covers: its window must not reach the picture. The band drops pixels
  // px <= kGuardLow and px >= renderWidth - kGuardHigh (a position on the limit rounds onto
  // it), and a window reaching r pixels needs a margin of kGuardHigh + r, or kGuardLow + r + 1.
  // The largest window reaches this far.
  static constexpr int kLargestWindowReach = kLargestWindowRadius;
  static constexpr int kCloseUpMargin =
      kGuardHigh + kLargestWindowReach > kGuardLow + kLargestWindowReach + 1
          ? kGuardHigh + kLargestWindowReach
          : kGuardLow + kLargestWindowReach + 1;
  // The margin of a frame whose footprints reach `reach` pixels beyond their sample's: the
  // kernels' where they reach no further (every window that small keeps off the picture from
  // beyond the band), else the reach rounded up to a multiple of four (up to the largest
  // window's), so that flying in widens the frame a few times rather than at every step.
  static constexpr int MarginForFrame(int reach) {
    if (reach <= kFootprintRadius) return kMargin;
    const int r = std::min(kLargestWindowReach, (reach + 3) / 4 * 4);
    return std::max(kGuardHigh + r, kGuardLow + r + 1);
  }

  FrameGeometry() = default;
  FrameGeometry(int width, int height, int margin = kMargin)
      : width_(width), height_(height), margin_(margin) {}

  [[nodiscard]] int Width() const { return width_; }
  [[nodiscard]] int Height() const { return height_; }
  [[nodiscard]] int Margin() const { return margin_; }
  [[nodiscard]] int RenderWidth() const { return width_ + 2 * margin_; }
  [[nodiscard]] int RenderHeight() const { return height_ + 2 * margin_; }

  // The horizontal field of view of the render frame for a picture whose width spans fov.
  [[nodiscard]] float RenderFov(float fov) const;
  // The camera as the renderers see it: the same pose with the render frame's field of view.
  [[nodiscard]] ViewCamera RenderCamera(const ViewCamera& camera) const;
  // World to render-frame pixels: viewport, the mono frustum (near 1, far -1) of the render
  // frame and the camera matrix, so that a warped point's n = Z / W is -1 / distance.
  [[nodiscard]] Matrix4 RenderMatrix(const Matrix4& cameraMatrix, float fov) const;
  // The render frame's focal length for a picture whose width spans fov: its pixels per unit
  // across the view at unit distance (RenderMatrix's scale).
  [[nodiscard]] float FocalLength(float fov) const;
  // The row of the render frame that a row of the picture is.
  [[nodiscard]] int RenderRow(int pictureRow) const { return pictureRow + margin_; }
  // The column of the render frame that a column of the picture is.
  [[nodiscard]] int RenderColumn(int pictureColumn) const { return pictureColumn + margin_; }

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
  int margin_ = kMargin;
};

}  // namespace tav
