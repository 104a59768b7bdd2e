#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "image/DepthSample.h"
#include "image/FrameBuffer.h"
#include "math/Vec.h"
#include "render/Convert.h"
#include "render/FalseColour.h"
#include "render/MRQPFootprints.h"
#include "render/SampleLoopFrame.h"

// The per-pixel sample loop of the multi-resolution kind: warps every geometry
// record of one reference pixel and copies its texels (or, in the false-colour
// path, a solid square) into the frame buffer. The traversal that walks the
// pixels is shared with the other kinds; this is only what happens inside a
// pixel. The splat, size-rule and false-colour switches are template parameters
// and the counts stay in the caller's registers, so the common paths test no
// option and call nothing per sample.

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
  const float* binMidpoints = nullptr;  // R[j], the representative size of size class j
  const float* sizeTable = nullptr;     // approximate sizes by (normal << 5) | size
  const Vec3* normals = nullptr;        // the 64-entry normal table
  // Target pixel rays: corner + row * rowStep + column * columnStep.
  Vec3 rayCorner;
  Vec3 rayRowStep;
  Vec3 rayColumnStep;
  uint32_t* pixels = nullptr;
  int stride = 0;
  // Target rows [bandFirst, bandEnd) this loop writes. Frames are cut into bands only with
  // splatting off; a sample is counted by the band that holds its centre.
  int bandFirst = 0;
  int bandEnd = 0;
};

// One reference pixel's runs in the four lists.
struct MRQPPixelRun {
  const MRQPGeometry* geometry = nullptr;
  const uint32_t* colours = nullptr;  // one per geometry record
  const uint32_t* texels4x4 = nullptr;
  const uint32_t* texels2x2 = nullptr;
  int count = 0;
};

// What the loop counted.
struct MRQPCounts {
  std::int64_t drawn = 0;
  std::int64_t guardPassed = 0;
};

// False-colour size bands of the multi-resolution kind.
[[nodiscard]] uint32_t MRQPSizeBandColour(float size);

// Red channel of false-colour mode 7: the foreshortening of the surface in the
// target view relative to the reference view, cos(target) / cos(reference),
// scaled so that 1 (unchanged) is 128; clamped to 0..255.
[[nodiscard]] uint32_t AnisotropyRed(float foreshorteningRatio);

// The reference row drawn white in the false-colour path, as a marker.
inline constexpr int kMarkedReferenceRow = 150;

namespace mrqp_detail {

constexpr float kFacingLimit = 0.1f;  // back-face culling drops samples facing beyond it

// What the warp of one geometry record yields once it is known to be visible.
struct Warped {
  float fx;  // X / W, unrounded
  float fy;
  float n;  // Z / W
  int px;
  int py;
};

inline uint32_t FalseColour(const MRQPFrame& f, const MRQPGeometry& g, const Warped& w, float size,
                            float facing, float foreshortening) {
  switch (f.falseColourMode) {
    case 1:
      return DepthFromReferenceColour(g.DepthQ());
    case 2:
      return DepthFromTargetColour(w.n, f.targetNear, f.targetFar);
    case 3:
      return FacingColour(facing);
    case 4:
      return NormalColour(f.normals[g.NormalClass()]);
    case 7:
      return AnisotropyRed(foreshortening);
    default:  // 5 and 6 differ only in the size rule
      return MRQPSizeBandColour(size);
  }
}

// Whether the block rows [top, top + size) all lie in the band.
inline bool WithinBand(const MRQPFrame& f, int top, int size) {
  return top >= f.bandFirst && top + size <= f.bandEnd;
}

// Solid squares with the false-colour thresholds (2x2 from 1.0, 4x4 from 2.0,
// 5x5 from 4.0, 6x6 from 5.0). A size that is not a number is one pixel.
inline void DrawSolid(const MRQPFrame& f, const Warped& w, float size, uint32_t colour) {
  uint32_t* centre = f.pixels + static_cast<std::ptrdiff_t>(w.py) * f.stride + w.px;
  int side = 1, dx = 0, dy = 0;
  if (size >= 5.0f) {
    side = 6;
    dx = dy = -3;
  } else if (size >= 4.0f) {
    side = 5;
    dx = mrqp::Place5x5(w.fx, w.px).offset;
    dy = mrqp::Place5x5(w.fy, w.py).offset;
  } else if (size >= 2.0f) {
    side = 4;
    dx = dy = -2;
  } else if (size >= 1.0f) {
    side = 2;
    dx = dy = -1;
  }
  uint32_t* corner = centre + dy * f.stride + dx;
  if (WithinBand(f, w.py + dy, side)) {
    mrqp::FillSquare(corner, f.stride, side, colour);
  } else {
    const int top = w.py + dy;
    mrqp::FillSquare(corner, f.stride, side, colour, f.bandFirst - top, f.bandEnd - 1 - top);
  }
}

// Texel footprints: sample colour below 1.0, 2x2 below 2.0, 4x4 below 3.5,
// stretched 5x5 below 4.5, stretched 6x6 above. A size that is not a number
// is one pixel. Only the 5x5 block (the splat-off footprint) is ever cut at a
// band's edge.
inline void DrawTexels(const MRQPFrame& f, const Warped& w, float size, const MRQPGeometry& g,
                       uint32_t colour, const uint32_t* texels4x4, const uint32_t* texels2x2) {
  uint32_t* centre = f.pixels + static_cast<std::ptrdiff_t>(w.py) * f.stride + w.px;
  if (size >= 4.5f) {
    mrqp::WriteTexelsStretched(centre - 3 * f.stride - 3, f.stride, g.Mask4x4(), texels4x4,
                               mrqp::kDoubleBoth, mrqp::kDoubleBoth);
  } else if (size >= 3.5f) {
    const mrqp::Placement5x5 across = mrqp::Place5x5(w.fx, w.px);
    const mrqp::Placement5x5 up = mrqp::Place5x5(w.fy, w.py);
    uint32_t* corner = centre + up.offset * f.stride + across.offset;
    const int top = w.py + up.offset;
    if (WithinBand(f, top, 5)) {
      mrqp::WriteTexelsStretched(corner, f.stride, g.Mask4x4(), texels4x4, *across.stretch,
                                 *up.stretch);
    } else {
      mrqp::WriteTexelsStretched(corner, f.stride, g.Mask4x4(), texels4x4, *across.stretch,
                                 *up.stretch, f.bandFirst - top, f.bandEnd - 1 - top);
    }
  } else if (size >= 2.0f) {
    mrqp::WriteTexels4x4(centre - 2 * f.stride - 2, f.stride, g.Mask4x4(), texels4x4);
  } else if (size >= 1.0f) {
    mrqp::WriteTexels2x2(centre - f.stride - 1, f.stride, g.Mask2x2(), texels2x2);
  } else {
    *centre = colour;
  }
}

}  // namespace mrqp_detail

// Draws the records of one pixel. acc is the row accumulator at this pixel, referenceRay
// the reference camera's ray through it, row the reference row being read. kSplat,
// kAccurate and kFalseColour are the frame's splat, size-rule and false-colour switches.
template <bool kSplat, bool kAccurate, bool kFalseColour>
inline void DrawMRQPPixel(const MRQPFrame& f, const Vec4& acc, const Vec3& referenceRay, int row,
                          const MRQPPixelRun& run, MRQPCounts& counts) {
  using namespace mrqp_detail;
  const uint32_t* texels4x4 = run.texels4x4;
  const uint32_t* texels2x2 = run.texels2x2;
  const bool wantFacing = f.backfaceCull || (kSplat && kAccurate) ||
                          (kFalseColour && (f.falseColourMode == 3 || f.falseColourMode == 7));
  const float referenceLengthSquared = LengthSquared(referenceRay);

  for (int i = 0; i < run.count; ++i) {
    const MRQPGeometry g = run.geometry[i];
    // The texel cursors move past this record whatever becomes of it, so the
    // next record of the pixel reads its own texels.
    const uint32_t* own4x4 = texels4x4;
    const uint32_t* own2x2 = texels2x2;
    texels4x4 += mrqp::TexelCount4x4(g.masks);
    texels2x2 += mrqp::TexelCount2x2(g.masks);

    const float z = g.Depth();
    const float W = acc.w + f.depthStep.w * z;
    if (!(W > 0.0f)) continue;
    const float X = acc.x + f.depthStep.x * z;
    const float Y = acc.y + f.depthStep.y * z;
    if (!(X > 2.5f * W && Y > 2.5f * W && X < f.guardRight * W && Y < f.guardTop * W)) continue;

    const float Z = acc.z + f.depthStep.z * z;
    const float invW = 1.0f / W;
    Warped w;
    w.fx = X * invW;
    w.fy = Y * invW;
    w.n = Z * invW;
    w.px = ConvertToInt(w.fx + 0.5f);
    w.py = ConvertToInt(w.fy + 0.5f);
    const bool owned = w.py >= f.bandFirst && w.py < f.bandEnd;
    counts.guardPassed += owned;

    // Facing value and foreshortening ratio, per record, whenever a rule reads them.
    float facing = 0.0f;
    float foreshortening = 0.0f;
    if (wantFacing) {
      const Vec3& normal = f.normals[g.NormalClass()];
      const Vec3 targetRay = f.rayCorner + w.fy * f.rayRowStep + w.fx * f.rayColumnStep;
      facing = Dot(targetRay, normal);
      const float referenceFacing = Dot(referenceRay, normal);
      foreshortening = std::fabs((facing / referenceFacing) *
                                 std::sqrt(referenceLengthSquared / LengthSquared(targetRay)));
    }

    float size;
    if constexpr (!kSplat) {
      size = 3.9f;  // the 5x5 footprint
    } else if constexpr (kAccurate) {
      size = -(f.binMidpoints[g.SizeClass()] * f.pixelRatio * w.n);
      if (f.depthCorrection) {
        const float dx = (w.fx - f.halfWidth) * f.offAxisX;
        const float dy = (w.fy - f.halfHeight) * f.offAxisY;
        size /= std::sqrt(1.0f + dy * dy + dx * dx);
      }
      size *= std::sqrt(foreshortening);
    } else {
      if (g.UnitSize()) {
        size = kFalseColour ? 0.0f : 1.0f;
      } else {
        size = -w.n * f.sizeTable[g.SizeNormalBits()];
      }
    }

    if (f.backfaceCull && facing > kFacingLimit) continue;

    if constexpr (kFalseColour) {
      const uint32_t colour = row == kMarkedReferenceRow
                                  ? 0x00FFFFFFu
                                  : FalseColour(f, g, w, size, facing, foreshortening);
      DrawSolid(f, w, size, colour);
    } else {
      DrawTexels(f, w, size, g, run.colours[i], own4x4, own2x2);
    }
    counts.drawn += owned;
  }
}

}  // namespace tav
