// The footprint writers of the vector splat: the placed splats of a chunk
// (render/VectorSplat.h) drawn one after another in walk order, so a later sample overwrites an
// earlier one exactly as in the scalar loop, with the statistics counted a vector at a time.
//
// The blended kernels (the plain splat, and the splat that records depth for the hole filler)
// draw each footprint row as one masked vector of the eight cells from three columns left of
// the sample's pixel to four right of it: the old colours are loaded, blended with the new by
// the kernel row's per-lane weights (N, H, Q as masks over the byte-wise blends) and stored
// into the kernel's cells only, with the tagged depth when it is recorded; every other cell is
// left untouched in memory. The guard band keeps a sample's pixel at least three columns from
// the frame's left edge and six from its right, so the eight cells lie within the pixel's row,
// and the footprint's rows are clipped to the band's, so nothing outside the band is touched.
//
// The depth-aware splat's windows are drawn by the scalar writer (DrawPlacedWindows), built
// for the baseline instruction set: its depth test decides whether a cell is written, a later
// sample's test reads what an earlier one wrote, and a predicted branch lets the next sample's
// loads run ahead of the stores, where a vector (or a branch-free scalar) writer must wait for
// each store to land first. Measured on the wide frame, masked vector rows took about 40%
// longer than the branches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/Band.h"
#include "render/Footprints.h"
#include "render/VectorSplat.h"

namespace tav {

// Draws placed splats in order as DrawSampleFootprint draws the same samples; answers how
// many lie in the band (the frame's "splatted") and adds them to `footprints` by class: as the
// placement counted them, or under the depth-aware splat (which places a window) by the class
// of the size each tagged depth carries (kFootprintTags).
std::int64_t DrawPlacedSplats(const PlacedSplats& placed, DepthUse use, int stride,
                              std::uint32_t* pixels, float* depth, const Band& band,
                              FootprintCounts& footprints);

// The depth-aware splat's windows of placed splats, in order, without the statistics.
// Everything read is copied into locals first: the frame's stores could otherwise alias it and
// force a reload per sample.
inline void DrawPlacedWindows(const PlacedSplats& placed, int stride, std::uint32_t* pixels,
                              float* depth, const Band& frameBand) {
  const Band band = frameBand;
  const PlacedSplats p = placed;
  for (int j = 0; j < p.count; ++j) {
    const int py = p.rows[j];
    const std::uint32_t shape = p.shapes[j];
    if (shape == 0) {
      // The sample's pixel alone (the window [0, 0] x [0, 0]), drawn when in the band.
      const std::ptrdiff_t i = p.offsets[j];
      if (band.HoldsRow(py) && !(depth[i] < p.nearLimits[j])) {
        pixels[i] = p.colours[j];
        depth[i] = p.depths[j];
      }
      continue;
    }
    DrawDepthAwareWindow(static_cast<std::int8_t>(shape), static_cast<std::int8_t>(shape >> 8),
                         static_cast<std::int8_t>(shape >> 16),
                         static_cast<std::int8_t>(shape >> 24), p.depths[j], p.nearLimits[j],
                         p.colours[j], p.offsets[j], py, stride, pixels, depth, band);
  }
}

}  // namespace tav
