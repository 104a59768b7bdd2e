// Sampling surface points into a capture camera: every point's patch is projected, and every
// pixel whose ray meets the patch gets a piece of it; the pieces a pixel gets from the same
// surface (depths within the merge tolerance) become one sample, the others further layers
// (PixelLayers).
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

}  // namespace tav::make
