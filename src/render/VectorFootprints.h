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

// One cell of a depth-aware window: taken unless it holds something nearer. A second visit by
// the same sample finds the cell as the first left it and either skips it or writes the same
// colour and depth again, so it changes nothing: the small windows below rely on that.
[[gnu::always_inline]] inline void DrawWindowCell(std::ptrdiff_t i, float tagged, float nearLimit,
                                                  std::uint32_t colour, std::uint32_t* pixels,
                                                  float* depth) {
  if (depth[i] < nearLimit) return;
  pixels[i] = colour;
  depth[i] = tagged;
}

// The depth-aware splat's windows of placed splats, in order, without the statistics.
// Everything read is copied into locals first: the frame's stores could otherwise alias it and
// force a reload per sample.
inline void DrawPlacedWindows(const PlacedSplats& placed, int stride, std::uint32_t* pixels,
                              float* depth, const Band& frameBand) {
  const Band band = frameBand;
  const PlacedSplats p = placed;
  for (int j = 0; j < p.count; ++j) {
    const std::uint32_t kind = p.kinds[j];
    if (kind == 0) {
      // The sample's pixel alone (the window [0, 0] x [0, 0]) in the band.
      const std::ptrdiff_t i = p.corners[j];
      if (!(depth[i] < p.nearLimits[j])) {
        pixels[i] = p.colours[j];
        depth[i] = p.depths[j];
      }
      continue;
    }
    if (kind < kLargeWindow) {
      // Samples a little over a pixel across take windows of one or two columns and rows: the
      // four corners in straight-line code (a single column or row visits its cells twice),
      // where the loops' varying trip counts cost a mispredicted exit per window.
      const std::ptrdiff_t corner = p.corners[j];
      const std::ptrdiff_t right = kind & 1u;
      const std::ptrdiff_t up = (kind >> 1) * static_cast<std::ptrdiff_t>(stride);
      const float tagged = p.depths[j], nearLimit = p.nearLimits[j];
      const std::uint32_t colour = p.colours[j];
      DrawWindowCell(corner, tagged, nearLimit, colour, pixels, depth);
      DrawWindowCell(corner + right, tagged, nearLimit, colour, pixels, depth);
      DrawWindowCell(corner + up, tagged, nearLimit, colour, pixels, depth);
      DrawWindowCell(corner + up + right, tagged, nearLimit, colour, pixels, depth);
      continue;
    }
    const std::uint32_t shape = p.shapes[j];
    DrawDepthAwareWindow(static_cast<std::int8_t>(shape), static_cast<std::int8_t>(shape >> 8),
                         static_cast<std::int8_t>(shape >> 16),
                         static_cast<std::int8_t>(shape >> 24), p.depths[j], p.nearLimits[j],
                         p.colours[j], p.offsets[j], p.rows[j], stride, pixels, depth, band);
  }
}

}  // namespace tav
