/*
 * Keeps per-pixel chains of depth layers for one band of rows and turns them into samples. The
 * constructor gives each pixel a chain head. Add, which is inline in the header, merges each piece
 * into a layer as weighted sums. Emit goes through the pixels in head order, row after row, and
 * divides each layer's sums by its summed weight.
 */
#include "PixelLayers.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "SurfacePoint.h"

namespace tav::make {

PixelLayers::PixelLayers(int width, int firstRow, int rows, float tolerance, bool subPixel)
    : width_(width),
      firstRow_(firstRow),
      tolerance_(tolerance),
      subPixel_(subPixel),
      head_(size_t(width) * size_t(rows), 0) {
  // One layer per pixel is reserved, so a band where each pixel meets a single surface fills
  // layers_ without reallocating.
  layers_.reserve(head_.size());
}

void PixelLayers::Emit(const Vec3& facing, std::vector<uint32_t>& counts,
                       std::vector<SurfaceSample>& samples, std::vector<uint32_t>& texels4x4,
                       std::vector<uint32_t>& texels2x2) const {
  std::vector<std::pair<float, uint32_t>> order;  // (mean depth, layer)
  for (uint32_t first : head_) {
    order.clear();
    // Chain links hold an index plus one, so that 0 can end the chain; the walk subtracts one at
    // each step.
    for (uint32_t i = first; i != 0; i = layers_[i - 1].next)
      order.emplace_back(layers_[i - 1].depth / layers_[i - 1].weight, i - 1);
    // Far to near: the nearest is drawn last.
    if (order.size() > 1)
      std::sort(order.begin(), order.end(),
                [](const auto& a, const auto& b) { return a.first > b.first; });
    counts.push_back(uint32_t(order.size()));
    for (const auto& [mean, index] : order) {
      const Layer& layer = layers_[index];
      SurfaceSample& s = samples.emplace_back();
      const float inv = 1.0f / layer.weight;
      s.depth = mean;
      // Dividing the weighted channel sums by the weight gives a 0..255 mean, and dividing again
      // by 255 gives 0..1. For example, a piece of weight 1 with red 100 and one of weight 3 with
      // red 200 give 700 / 4 = 175, then 175 / 255.
      const float scale = inv / 255.0f;
      s.colour = PackRgb(layer.red * scale, layer.green * scale, layer.blue * scale);
      const float length = Length(layer.normal);
      // A summed normal of zero length, as from opposite normals of equal weight, falls back to
      // facing.
      s.normal = length > 0.0f ? (1.0f / length) * layer.normal : facing;
      s.mask4x4 = uint16_t(layer.masks & 0xFFFFu);
      s.mask2x2 = uint8_t((layer.masks >> 16) & 0xFu);
      if (!subPixel_) continue;
      const Cells& cells = cells_[index];
      // Cells 0..15 go to the 4x4 texels and 16..19 to the 2x2 texels; a cell that no piece
      // covered becomes texel 0.
      for (int k = 0; k < 20; ++k) {
        uint32_t texel = 0;
        if (cells.weight[k] > 0.0f) {
          const float c = 1.0f / (255.0f * cells.weight[k]);
          texel = PackRgb(cells.colour[k][0] * c, cells.colour[k][1] * c, cells.colour[k][2] * c);
        }
        (k < 16 ? texels4x4 : texels2x2).push_back(texel);
      }
    }
  }
}

}  // namespace tav::make
