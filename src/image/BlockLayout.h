// Sizes of the two file layouts. The block layout puts the header, the index arrays and the
// sample arrays each on a 64 KiB boundary, so an image loads with two unbuffered reads.
#pragma once

#include <cstdint>

#include "image/DepthImageHeader.h"

namespace tav {

inline constexpr std::int64_t kBlockSize = 65536;

// Whole blocks needed for `bytes` bytes (an exact multiple adds no block).
constexpr std::int64_t BlocksFor(std::int64_t bytes) {
  return (bytes + kBlockSize - 1) / kBlockSize;
}

// The body of one image: index arrays then sample arrays, in bytes and blocks.
struct BodyLayout {
  std::int64_t indexBytes = 0;
  std::int64_t sampleBytes = 0;

  [[nodiscard]] constexpr std::int64_t IndexBlocks() const { return BlocksFor(indexBytes); }
  [[nodiscard]] constexpr std::int64_t SampleBlocks() const { return BlocksFor(sampleBytes); }
  // Body blocks (I + S), the size of the block reader's body buffer.
  [[nodiscard]] constexpr std::int64_t BodyBlocks() const { return IndexBlocks() + SampleBlocks(); }
  // Offset of the sample region inside the body buffer.
  [[nodiscard]] constexpr std::int64_t SampleOffset() const { return IndexBlocks() * kBlockSize; }
  [[nodiscard]] constexpr std::int64_t BlockFileBytes() const {
    return (1 + BodyBlocks()) * kBlockSize;
  }
};

// Bytes of one pixelIndex array of W x H pixels with `entryBytes`-byte entries.
constexpr std::int64_t PixelIndexBytes(std::int64_t width, std::int64_t height,
                                       std::int64_t entryBytes) {
  return entryBytes * height * (width + 1);
}
constexpr std::int64_t RowStartBytes(std::int64_t height) {
  return 4 * (height + 1);
}

constexpr BodyLayout QPBodyLayout(std::int64_t width, std::int64_t height, std::int64_t samples) {
  return {RowStartBytes(height) + PixelIndexBytes(width, height, 2), 8 * samples};
}
constexpr BodyLayout CPBodyLayout(std::int64_t width, std::int64_t height, std::int64_t samples) {
  return {RowStartBytes(height) + PixelIndexBytes(width, height, 1), 4 * samples};
}
// Lists A (8-byte records), B and C (texels) and D (colours, as long as A).
constexpr BodyLayout MRQPBodyLayout(std::int64_t width, std::int64_t height, std::int64_t a,
                                    std::int64_t b, std::int64_t c, std::int64_t d) {
  return {3 * (RowStartBytes(height) + PixelIndexBytes(width, height, 2)),
          8 * a + 4 * b + 4 * c + 4 * d};
}

}  // namespace tav
