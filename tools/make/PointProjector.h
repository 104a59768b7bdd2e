// Sampling surface points into a capture camera: every point's patch is projected, and every
// pixel whose ray meets the patch gets a piece of it; the pieces a pixel gets from the same
// surface (depths within the merge tolerance) become one sample, the others further layers.
#pragma once

#include <vector>

#include "Sampler.h"
#include "SurfacePoint.h"

namespace tav::make {

// The layered samples of the points as seen by the camera at width x height, with the same
// layout as SampleModel's: far to near in every pixel, with sub-pixel masks and texels when
// settings.subPixel is set. Colours are lit as settings.lighting says.
SampledImage ProjectPoints(const std::vector<SurfacePoint>& points, const ViewCamera& camera,
                           int width, int height, const SampleSettings& settings,
                           const ProgressFn& progress = {});

// The piece of a point's patch that one pixel's ray meets.
struct PatchPiece {
  uint32_t pixel = 0;   // row * width + column
  float depth = 0.0f;   // eye-space depth where the ray meets the patch
  float weight = 0.0f;  // PatchWeight
  uint32_t colour = 0;  // lit
  Vec3 normal;          // turned toward the camera
  uint32_t masks = 0;   // sub-pixel cells met: 4x4 grid in bits 0..15, 2x2 grid in 16..19
};

// How much a piece counts in its sample, for the patch coordinate s = a^2 + b^2 (0 at the
// patch's centre, 1 at its rim): one near the centre says more about the colour where the ray
// meets the surface than one at the rim.
inline float PatchWeight(float s) {
  float w = 1.0f - s;
  return w * w + 1e-4f;
}

// The samples the pieces make: in every pixel, the pieces within settings.mergeTolerance of
// the nearest of a group are one sample (weighted averages of colour, depth and normal,
// sub-pixel masks joined), the others further layers. The lists are emptied.
SampledImage LayerPieces(std::vector<std::vector<PatchPiece>>& pieces, const ViewCamera& camera,
                         int width, int height, const SampleSettings& settings);

}  // namespace tav::make
