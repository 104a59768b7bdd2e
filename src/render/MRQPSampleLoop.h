#pragma once

#include <cstdint>

#include "image/DepthSample.h"
#include "image/FrameBuffer.h"
#include "math/Vec.h"
#include "render/SampleLoopFrame.h"

// The per-pixel sample loop of the multi-resolution kind: warps every geometry
// record of one reference pixel and copies its texels (or, in the false-colour
// path, a solid square) into the frame buffer. The traversal that walks the
// pixels is shared with the other kinds; this is only what happens inside a
// pixel.

namespace tav {

// Everything the loop reads that stays fixed for a frame.
struct MRQPFrame : SampleLoopFrame {
  bool accurateSize = true;
  bool depthCorrection = false;
  bool backfaceCull = false;
  // Per-sample off-axis factor: sqrt(1 + (dx * offAxisX)^2 + (dy * offAxisY)^2)
  // with dx, dy the unrounded distances from the image centre (real halves).
  float halfWidth = 0.0f;
  float halfHeight = 0.0f;
  float offAxisX = 0.0f;  // near * tanT / (Wt / 2)
  float offAxisY = 0.0f;  // near * tanT / (Ht / 2)
  float targetNear = 0.0f;
  float targetFar = 0.0f;
  const float* binMidpoints = nullptr;   // R[j], the representative size of size class j
  const float* sizeTable = nullptr;      // approximate sizes by (normal << 5) | size
  const float* inverseFacing = nullptr;  // per normal class (render/Stretch.h)
  const Vec3* normals = nullptr;         // the 64-entry normal table
  // Target pixel rays: corner + row * rowStep + column * columnStep.
  Vec3 rayCorner;
  Vec3 rayRowStep;
  Vec3 rayColumnStep;
  uint32_t* pixels = nullptr;
  int stride = 0;
};

// One reference pixel's runs in the four lists.
struct MRQPPixelRun {
  const MRQPGeometry* geometry = nullptr;
  const uint32_t* colours = nullptr;  // one per geometry record
  const uint32_t* texels4x4 = nullptr;
  const uint32_t* texels2x2 = nullptr;
  int count = 0;
};

// acc is the row accumulator at this pixel, referenceRay the reference camera's
// ray through it, row the reference row being read.
void DrawMRQPPixel(const MRQPFrame& frame, const Vec4& acc, const Vec3& referenceRay, int row,
                   const MRQPPixelRun& run, RenderStats& stats);

// False-colour size bands of the multi-resolution kind.
[[nodiscard]] uint32_t MRQPSizeBandColour(float size);

// Red channel of false-colour mode 7: the foreshortening of the surface in the
// target view relative to the reference view, cos(target) / cos(reference),
// scaled so that 1 (unchanged) is 128; clamped to 0..255.
[[nodiscard]] uint32_t AnisotropyRed(float foreshorteningRatio);

// The reference row drawn white in the false-colour path, as a marker.
inline constexpr int kMarkedReferenceRow = 150;

}  // namespace tav
