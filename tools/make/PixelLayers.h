// The surfaces a band of pixels sees through pieces of surface patches: every piece a pixel's
// ray meets joins the pixel's layer at its depth (within a tolerance) or starts a new one, so
// that a surface seen through many patches, or from many views, is stored once.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Sampler.h"

namespace tav::make {

// The piece of a patch that one pixel's ray meets.
struct PatchPiece {
  float depth = 0.0f;   // eye-space depth where the ray meets the patch
  float weight = 0.0f;  // PatchWeight
  uint32_t colour = 0;  // 0x00RRGGBB, lit
  Vec3 normal;          // turned toward the camera
  uint32_t masks = 0;   // sub-pixel cells met: 4x4 grid in bits 0..15, 2x2 grid in 16..19
};

// How much a piece counts in its layer, for the patch coordinate s = a^2 + b^2 (0 at the
// patch's centre, 1 at its rim): one near the centre says more about the colour where the ray
// meets the surface than one at the rim.
inline float PatchWeight(float s) {
  float w = 1.0f - s;
  return w * w + 1e-4f;
}

class PixelLayers {
 public:
  // Rows [firstRow, firstRow + rows) of a width-wide image. A piece joins a layer when their
  // depths differ by no more than `tolerance` times the nearer one; sub-pixel cells are
  // gathered when asked for.
  PixelLayers(int width, int firstRow, int rows, float tolerance, bool subPixel);

  // With sub-pixel cells, cellWeights holds the weight of each cell in piece.masks.
  void Add(int row, int column, const PatchPiece& piece, const float* cellWeights = nullptr);

  // The rows' samples, far to near in every pixel, in the layout of SampledImage (counts per
  // pixel; texels 16 and 4 a sample with sub-pixel cells). `facing` is the normal of a layer
  // whose pieces' normals cancel.
  void Emit(const Vec3& facing, std::vector<uint32_t>& counts, std::vector<SurfaceSample>& samples,
            std::vector<uint32_t>& texels4x4, std::vector<uint32_t>& texels2x2) const;

 private:
  // Weighted sums of the pieces of one layer, chained per pixel.
  struct Layer {
    float weight, depth, red, green, blue;
    Vec3 normal;
    uint32_t masks;
    uint32_t next;  // the pixel's next layer + 1, 0 at the end
  };
  struct Cells {
    float weight[20];
    float colour[20][3];
  };

  int width_, firstRow_;
  float tolerance_;
  bool subPixel_;
  std::vector<uint32_t> head_;  // per pixel: its first layer + 1, 0 for none
  std::vector<Layer> layers_;
  std::vector<Cells> cells_;  // per layer, with sub-pixel cells only
};

// Inline: it runs for every piece.
inline void PixelLayers::Add(int row, int column, const PatchPiece& piece,
                             const float* cellWeights) {
  uint32_t& head = head_[size_t(row - firstRow_) * width_ + column];
  const float w = piece.weight, d = piece.depth;
  Layer* layer = nullptr;
  for (uint32_t i = head; i != 0; i = layers_[i - 1].next) {
    // |d - mean| <= tolerance * min(d, mean), with mean = depth / weight.
    Layer& candidate = layers_[i - 1];
    const float scaled = d * candidate.weight;
    if (std::fabs(scaled - candidate.depth) <= tolerance_ * std::min(scaled, candidate.depth)) {
      layer = &candidate;
      break;
    }
  }
  if (!layer) {
    layers_.push_back(Layer{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, {}, 0u, head});
    head = uint32_t(layers_.size());
    layer = &layers_.back();
    if (subPixel_) cells_.push_back(Cells{});
  }
  layer->weight += w;
  layer->depth += w * d;
  layer->red += w * float((piece.colour >> 16) & 0xFFu);
  layer->green += w * float((piece.colour >> 8) & 0xFFu);
  layer->blue += w * float(piece.colour & 0xFFu);
  layer->normal += w * piece.normal;
  layer->masks |= piece.masks;
  if (!subPixel_) return;
  Cells& cells = cells_[size_t(layer - layers_.data())];
  for (uint32_t bits = piece.masks; bits; bits &= bits - 1) {
    const int k = std::countr_zero(bits);
    const float cw = cellWeights ? cellWeights[k] : w;
    cells.weight[k] += cw;
    cells.colour[k][0] += cw * float((piece.colour >> 16) & 0xFFu);
    cells.colour[k][1] += cw * float((piece.colour >> 8) & 0xFFu);
    cells.colour[k][2] += cw * float(piece.colour & 0xFFu);
  }
}

}  // namespace tav::make
