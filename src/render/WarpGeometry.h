// The per-frame geometry every warp renderer shares: the matrix that carries a
// reference pixel and its stored depth into the target view, its depth column,
// and the epipole that fixes the occlusion-compatible walk order.
#pragma once

#include "math/Matrix4.h"
#include "math/Vec.h"

namespace tav {

// Columns [x0, x1) and rows [y0, y1) of the reference image to walk.
struct ClipRect {
  int x0 = 0;
  int x1 = 0;
  int y0 = 0;
  int y1 = 0;

  [[nodiscard]] bool Empty() const { return x1 <= x0 || y1 <= y0; }
  friend bool operator==(const ClipRect&, const ClipRect&) = default;
};

// Where the target camera's centre projects into the reference image, clamped
// to the rectangle, and which way the sheets are walked.
struct Epipole {
  int x = 0;
  int y = 0;
  // 0: rows and columns are walked toward the epipole (the target centre lies
  // in front of the reference camera); 1: away from it.
  int s = 0;

  friend bool operator==(const Epipole&, const Epipole&) = default;
};

struct WarpGeometry {
  // Reference (x + 0.5, y + 0.5, z, 1) to homogeneous target (X, Y, Z, W).
  Matrix4 warp;
  // warp * (0, 0, 1, 0): what one unit of normalised depth adds.
  Vec4 depthStep;
  // The target centre in homogeneous reference pixels: warp^-1 (0, 0, -1, 0).
  Vec4 centre;
  Epipole epipole;
};

// referenceFull maps world space to the reference coordinates the walk uses
// (pixel x at x + 0.5): the QP, CP, MRQP and voxel warps pass the FullMatrix
// moved by half a pixel (their samples lie on pixel centres). viewMatrix is the
// target's rendering matrix (world to target pixels). Singular matrices never fail:
// Inverse divides by 1e-5 when the determinant is below 1e-8.
WarpGeometry ComputeWarpGeometry(const Matrix4& referenceFull, const Matrix4& viewMatrix,
                                 const ClipRect& rect);

// Turns the homogeneous target centre into the clamped integer epipole and the
// walk sign. |w| below 0.001 is pushed out to +-0.001 (0 counts as positive)
// so an epipole at infinity stays finite.
Epipole LocateEpipole(const Vec4& centre, const ClipRect& rect);

}  // namespace tav
