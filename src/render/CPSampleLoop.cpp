/*
 * Draws the samples of one CP pixel run: each sample's top byte names a depth bin, whose depth
 * extends the row accumulator into a homogeneous position. The position is guard-tested, projected
 * to a pixel, sized from the bin and coloured either by its sample word or a false-colour mode,
 * then written as a footprint clipped to the band.
 */
#include "render/CPSampleLoop.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "render/Convert.h"
#include "render/FalseColour.h"
#include "render/Footprints.h"

namespace tav {
namespace {

uint32_t FalseColour(const CPFrame& f, uint32_t bin, float n, float size) {
  switch (f.falseColourMode) {
    case 1:
      return CPDepthGrey(f.binDepth[bin]);
    case 2:
      return DepthFromTargetColour(n, f.targetNear, f.targetFar);
    case 3:
    case 4:
      return kCPNotAvailableColour;
    default:  // 5 and 6 (the same for this kind) and 7
      return CPSizeBandColour(size);
  }
}

}  // namespace

uint32_t CPSizeBandColour(float size) {
  // Thresholds are tested in ascending order; a size of 4.0 fails the first two and returns the
  // third colour.
  if (size < 1.5f) return 0x00FFFFFF;
  if (size < 3.0f) return 0x00FFFF00;
  if (size < 5.0f) return 0x000000FF;
  if (size < 7.0f) return 0x00FF0000;
  return 0x0000FF00;
}

uint32_t CPDepthGrey(float binDepth) {
  // Maps -1 to 255 and +1 to 0.
  return Grey(RoundToByte(127.5f * (1.0f - binDepth)));
}

int DrawCPPixel(const CPFrame& f, const Vec4& acc, const CPSample* samples, int count,
                FootprintCounts& footprints) {
  int drawn = 0;
  for (int i = 0; i < count; ++i) {
    const uint32_t word = samples[i].word;
    const uint32_t bin = word >> 24;

    const float z = f.binDepth[bin];
    const float W = acc.w + f.depthStep.w * z;
    // The negated test also rejects a NaN W.
    if (!(W > 0.0f)) continue;
    const float X = acc.x + f.depthStep.x * z;
    const float Y = acc.y + f.depthStep.y * z;
    // Dividing by the positive W turns these into x > 2.5, y > 2.5, x < guardRight and y <
    // guardTop, keeping a margin at every edge.
    if (!(X > 2.5f * W && Y > 2.5f * W && X < f.guardRight * W && Y < f.guardTop * W)) continue;

    const float Z = acc.z + f.depthStep.z * z;
    const float invW = 1.0f / W;
    const float n = Z * invW;
    const float x = X * invW, y = Y * invW;
    const int px = ConvertToInt(x + 0.5f);
    const int py = ConvertToInt(y + 0.5f);

    float size = kCPPointSize;  // splat off: always one pixel
    if (f.splat) {
      size = f.binEyeDepth[bin] * n * f.pixelRatio;
      if (f.depthCorrection) {
        size /= f.correction->At(std::abs(px - f.correction->HalfWidth()),
                                 std::abs(py - f.correction->HalfHeight()));
      }
    }

    const uint32_t value = f.falseColour ? FalseColour(f, bin, n, size) : word;
    const int footprint = FootprintClass(size);
    const SamplePlace at{static_cast<std::ptrdiff_t>(py) * f.stride + px, px, py, x, y, n};
    DrawSampleFootprint(f.depthUse, footprint, value, f.stride, f.pixels, f.depth, at, size,
                        f.band);
    // A footprint may spill into other bands' rows, but only the band holding its centre row
    // counts it, so each sample is counted once over all bands.
    const bool owned = f.band.HoldsRow(py);  // counted by the band of its centre
    drawn += owned;
    footprints[static_cast<std::size_t>(footprint)] += owned;
  }
  return drawn;
}

}  // namespace tav
