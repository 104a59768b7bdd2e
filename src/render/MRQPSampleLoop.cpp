#include "render/MRQPSampleLoop.h"

#include <cmath>
#include <cstddef>

#include "render/Convert.h"
#include "render/FalseColour.h"
#include "render/Footprints.h"
#include "render/MRQPFootprints.h"
#include "render/Stretch.h"

namespace tav {
namespace {

constexpr float kFacingLimit = 0.1f;  // back-face culling drops samples facing beyond it

// What the warp of one geometry record yields once it is known to be visible.
struct Warped {
  float fx;  // X / W, unrounded
  float fy;
  float n;  // Z / W
  int px;
  int py;
};

// The target pixel ray through the unrounded position.
inline Vec3 TargetRay(const MRQPFrame& f, float fx, float fy) {
  return f.rayCorner + fy * f.rayRowStep + fx * f.rayColumnStep;
}

uint32_t FalseColour(const MRQPFrame& f, const MRQPGeometry& g, const Warped& w, float size,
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

// The first corner of a block whose first pixel is (dx, dy) from the sample's.
mrqp::Corner CornerAt(const MRQPFrame& f, const Warped& w, int dx, int dy) {
  return {static_cast<std::ptrdiff_t>(w.py + dy) * f.stride + (w.px + dx), dx, dy};
}

// The first corner of an even block of side `side` centred on the pixel corner
// nearest the sample.
mrqp::Corner EvenCorner(const MRQPFrame& f, const Warped& w, int side) {
  return CornerAt(f, w, mrqp::EvenBlockOffset(w.fx, w.px, side),
                  mrqp::EvenBlockOffset(w.fy, w.py, side));
}

// The first corner of the 5x5 block centred on the pixel nearest the sample.
mrqp::Corner FiveByFiveCorner(const MRQPFrame& f, const Warped& w) {
  return CornerAt(f, w, mrqp::Place5x5(w.fx, w.px).offset, mrqp::Place5x5(w.fy, w.py).offset);
}

// Solid squares with the false-colour thresholds (2x2 from 1.0, 4x4 from 2.0,
// 5x5 from 4.0, 6x6 from 5.0). A size that is not a number is one pixel.
template <class Cells>
void DrawSolid(const MRQPFrame& f, const Warped& w, float size, uint32_t colour,
               const Cells& cells) {
  if (size >= 5.0f) {
    mrqp::FillSquare(cells, EvenCorner(f, w, 6), f.stride, 6, colour);
  } else if (size >= 4.0f) {
    mrqp::FillSquare(cells, FiveByFiveCorner(f, w), f.stride, 5, colour);
  } else if (size >= 2.0f) {
    mrqp::FillSquare(cells, EvenCorner(f, w, 4), f.stride, 4, colour);
  } else if (size >= 1.0f) {
    mrqp::FillSquare(cells, EvenCorner(f, w, 2), f.stride, 2, colour);
  } else {
    cells(static_cast<std::ptrdiff_t>(w.py) * f.stride + w.px, 0, 0, Cell::N, colour);
  }
}

// Texel footprints: sample colour below 1.0, 2x2 below 2.0, 4x4 below 3.5,
// stretched 5x5 below 4.5, stretched 6x6 above. A size that is not a number
// is one pixel.
template <class Cells>
void DrawTexels(const MRQPFrame& f, const Warped& w, float size, const MRQPGeometry& g,
                uint32_t colour, const uint32_t* texels4x4, const uint32_t* texels2x2,
                const Cells& cells) {
  if (size >= 4.5f) {
    mrqp::WriteTexelsStretched(cells, EvenCorner(f, w, 6), f.stride, g.Mask4x4(), texels4x4,
                               mrqp::kDoubleBoth, mrqp::kDoubleBoth);
  } else if (size >= 3.5f) {
    mrqp::WriteTexelsStretched(cells, FiveByFiveCorner(f, w), f.stride, g.Mask4x4(), texels4x4,
                               *mrqp::Place5x5(w.fx, w.px).stretch,
                               *mrqp::Place5x5(w.fy, w.py).stretch);
  } else if (size >= 2.0f) {
    mrqp::WriteTexels4x4(cells, EvenCorner(f, w, 4), f.stride, g.Mask4x4(), texels4x4);
  } else if (size >= 1.0f) {
    mrqp::WriteTexels2x2(cells, EvenCorner(f, w, 2), f.stride, g.Mask2x2(), texels2x2);
  } else {
    cells(static_cast<std::ptrdiff_t>(w.py) * f.stride + w.px, 0, 0, Cell::N, colour);
  }
}

}  // namespace

uint32_t MRQPSizeBandColour(float size) {
  if (size < 1.0f) return 0x00FFFFFF;
  if (size < 2.0f) return 0x00FFFF00;
  if (size < 3.0f) return 0x000000FF;
  if (size < 3.5f) return 0x00D8811A;
  if (size < 4.0f) return 0x00FF00FF;
  if (size < 5.0f) return 0x00FF0000;
  if (size < 6.0f) return 0x0000FF00;
  if (size < 7.0f) return 0x00D8811A;
  return 0x007F9FEF;
}

uint32_t AnisotropyRed(float foreshorteningRatio) {
  return RoundToByte(128.0f * foreshorteningRatio) << 16;
}

void DrawMRQPPixel(const MRQPFrame& f, const Vec4& acc, const Vec3& referenceRay, int row,
                   const MRQPPixelRun& run, RenderStats& stats) {
  const uint32_t* texels4x4 = run.texels4x4;
  const uint32_t* texels2x2 = run.texels2x2;
  // The depth-aware splat stretches approximate sizes along the pixel rays (render/Stretch.h).
  const bool stretch = f.splat && !f.accurateSize && f.depthUse == DepthUse::kTest;
  const bool wantFacing = f.backfaceCull || (f.splat && f.accurateSize) ||
                          (f.falseColour && (f.falseColourMode == 3 || f.falseColourMode == 7));
  const float referenceLengthSquared = LengthSquared(referenceRay);

  for (int i = 0; i < run.count; ++i) {
    const MRQPGeometry g = run.geometry[i];
    // The texel cursors move past this record whatever becomes of it, so the
    // next record of the pixel reads its own texels.
    const uint32_t* own4x4 = texels4x4;
    const uint32_t* own2x2 = texels2x2;
    texels4x4 += mrqp::TexelCount4x4(g.masks);
    texels2x2 += mrqp::TexelCount2x2(g.masks);
    ++stats.flowed;

    const float z = g.Depth();
    const float W = acc.w + f.depthStep.w * z;
    if (!(W > 0.0f)) continue;
    const float X = acc.x + f.depthStep.x * z;
    const float Y = acc.y + f.depthStep.y * z;
    if (!(X > 2.5f * W && Y > 2.5f * W && X < f.guardRight * W && Y < f.guardTop * W)) continue;
    ++stats.guardPassed;

    const float Z = acc.z + f.depthStep.z * z;
    const float invW = 1.0f / W;
    Warped w;
    w.fx = X * invW;
    w.fy = Y * invW;
    w.n = Z * invW;
    w.px = ConvertToInt(w.fx + 0.5f);
    w.py = ConvertToInt(w.fy + 0.5f);

    // Facing value and foreshortening ratio, per record, whenever a rule reads them.
    float facing = 0.0f;
    float foreshortening = 0.0f;
    if (wantFacing) {
      const Vec3& normal = f.normals[g.NormalClass()];
      const Vec3 targetRay = TargetRay(f, w.fx, w.fy);
      facing = Dot(targetRay, normal);
      const float referenceFacing = Dot(referenceRay, normal);
      foreshortening = std::fabs((facing / referenceFacing) *
                                 std::sqrt(referenceLengthSquared / LengthSquared(targetRay)));
    }

    float size;
    if (!f.splat) {
      size = 3.9f;  // the 5x5 footprint
    } else if (f.accurateSize) {
      size = -(f.binMidpoints[g.SizeClass()] * f.pixelRatio * w.n);
      if (f.depthCorrection) {
        const float dx = (w.fx - f.halfWidth) * f.offAxisX;
        const float dy = (w.fy - f.halfHeight) * f.offAxisY;
        size /= std::sqrt(1.0f + dy * dy + dx * dx);
      }
      size *= std::sqrt(foreshortening);
    } else if (g.UnitSize()) {
      size = f.falseColour ? 0.0f : 1.0f;
    } else {
      size = -w.n * f.sizeTable[g.SizeNormalBits()];
      if (stretch) {
        size = StretchedSize(size, f.inverseFacing[g.NormalClass()], f.normals[g.NormalClass()],
                             TargetRay(f, w.fx, w.fy), referenceRay);
      }
    }

    if (f.backfaceCull && facing > kFacingLimit) continue;

    const SamplePlace at{
        static_cast<std::ptrdiff_t>(w.py) * f.stride + w.px, w.px, w.py, w.fx, w.fy, w.n};
    if (f.falseColour) {
      const uint32_t colour = row == kMarkedReferenceRow
                                  ? 0x00FFFFFFu
                                  : FalseColour(f, g, w, size, facing, foreshortening);
      WithSampleCells(f.depthUse, f.pixels, f.depth, at, size,
                      [&](const auto& cells) { DrawSolid(f, w, size, colour, cells); });
    } else {
      WithSampleCells(f.depthUse, f.pixels, f.depth, at, size, [&](const auto& cells) {
        DrawTexels(f, w, size, g, run.colours[i], own4x4, own2x2, cells);
      });
    }
    ++stats.splatted;
  }
}

}  // namespace tav
