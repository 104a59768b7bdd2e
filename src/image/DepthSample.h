// The packed sample encodings of the three loadable pixel kinds and their decoders. All
// colours are 0x00RRGGBB words, the frame buffer's own layout, so they copy unchanged.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "math/Scalar.h"

namespace tav {

static_assert(std::endian::native == std::endian::little,
              "sample arrays are used in place from little-endian files");

// QP: 8 bytes. Word 1: bits 0..19 depth q, 20..24 size class, 25..30 normal class.
struct QPSample {
  std::uint32_t colour = 0;
  std::uint32_t bits = 0;

  [[nodiscard]] std::uint32_t DepthQ() const { return bits & 0xFFFFFu; }
  [[nodiscard]] std::uint32_t SizeClass() const { return (bits >> 20) & 31u; }
  [[nodiscard]] std::uint32_t NormalClass() const { return (bits >> 25) & 63u; }
  // Size and normal class together (bits 20..30), the index of the per-view size table.
  [[nodiscard]] std::uint32_t SizeNormalBits() const { return (bits >> 20) & 0x7FFu; }
  [[nodiscard]] float Depth() const { return DecodeDepth(DepthQ()); }

  static constexpr std::uint32_t Pack(std::uint32_t q, std::uint32_t sizeClass,
                                      std::uint32_t normalClass) {
    return (q & 0xFFFFFu) | ((sizeClass & 31u) << 20) | ((normalClass & 63u) << 25);
  }
};
static_assert(sizeof(QPSample) == 8);

// CP: 4 bytes. Bits 0..23 colour, 24..31 bin (depth class).
struct CPSample {
  std::uint32_t word = 0;

  [[nodiscard]] std::uint32_t Colour() const { return word & 0xFFFFFFu; }
  [[nodiscard]] std::uint32_t Bin() const { return word >> 24; }

  static constexpr std::uint32_t Pack(std::uint32_t colour, std::uint32_t bin) {
    return (colour & 0xFFFFFFu) | ((bin & 0xFFu) << 24);
  }
};
static_assert(sizeof(CPSample) == 4);

// MRQP list A geometry record: 8 bytes. Word 0 as QP word 1 plus bit 31, the unit-size flag;
// word 1 bits 0..15 the 4x4 coverage mask, bits 16..19 the 2x2 coverage mask.
struct MRQPGeometry {
  std::uint32_t depthBits = 0;
  std::uint32_t masks = 0;

  [[nodiscard]] std::uint32_t DepthQ() const { return depthBits & 0xFFFFFu; }
  [[nodiscard]] std::uint32_t SizeClass() const { return (depthBits >> 20) & 31u; }
  [[nodiscard]] std::uint32_t NormalClass() const { return (depthBits >> 25) & 63u; }
  [[nodiscard]] std::uint32_t SizeNormalBits() const { return (depthBits >> 20) & 0x7FFu; }
  [[nodiscard]] bool UnitSize() const { return (depthBits >> 31) != 0; }
  [[nodiscard]] float Depth() const { return DecodeDepth(DepthQ()); }
  [[nodiscard]] std::uint32_t Mask4x4() const { return masks & 0xFFFFu; }
  [[nodiscard]] std::uint32_t Mask2x2() const { return (masks >> 16) & 0xFu; }
  // Texels this record owns in list B (4x4) and list C (2x2).
  [[nodiscard]] int Texels4x4() const { return std::popcount(Mask4x4()); }
  [[nodiscard]] int Texels2x2() const { return std::popcount(Mask2x2()); }

  static constexpr std::uint32_t PackDepth(std::uint32_t q, std::uint32_t sizeClass,
                                           std::uint32_t normalClass, bool unitSize) {
    return QPSample::Pack(q, sizeClass, normalClass) | (unitSize ? 0x80000000u : 0u);
  }
  static constexpr std::uint32_t PackMasks(std::uint32_t mask4x4, std::uint32_t mask2x2) {
    return (mask4x4 & 0xFFFFu) | ((mask2x2 & 0xFu) << 16);
  }
};
static_assert(sizeof(MRQPGeometry) == 8);

// The nearest and farthest decoded depth of each of a row's `width` pixels, whose records
// lie at [index[x], index[x + 1]); an empty pixel keeps near 1 and far -1. The decode is
// monotonic, so the extremes are those of the stored values. Two running pairs, so that each
// comparison waits on half the others.
template <typename Index, typename Record>
void PixelDepthRanges(const Index* index, const Record* records, int width, float* near,
                      float* far) {
  for (int column = 0; column < width; ++column) {
    const int first = index[column], end = index[column + 1];
    if (first >= end) continue;
    std::uint32_t lo = 0xFFFFFu, hi = 0, lo2 = 0xFFFFFu, hi2 = 0;
    int k = first;
    for (; k + 1 < end; k += 2) {
      const std::uint32_t q = records[k].DepthQ();
      const std::uint32_t q2 = records[k + 1].DepthQ();
      lo = std::min(lo, q);
      hi = std::max(hi, q);
      lo2 = std::min(lo2, q2);
      hi2 = std::max(hi2, q2);
    }
    if (k < end) {
      lo = std::min(lo, records[k].DepthQ());
      hi = std::max(hi, records[k].DepthQ());
    }
    lo = std::min(lo, lo2);
    hi = std::max(hi, hi2);
    near[column] = std::min(1.0f, DecodeDepth(lo));
    far[column] = std::max(-1.0f, DecodeDepth(hi));
  }
}

}  // namespace tav
