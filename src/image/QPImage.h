// The QP kind: 8-byte samples indexed by per-row starts and per-pixel 16-bit offsets, in the
// stream layout (RTQPImage) and the 64 KiB block layout (RTFFQPImage).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/BlockImage.h"
#include "image/SingleListImage.h"

namespace tav {

// pixelIndex: height rows of width + 1 cumulative offsets within the row; the samples of
// pixel (r, c) are rowStart[r] + pixelIndex[r(W+1)+c] up to rowStart[r] + pixelIndex[r(W+1)+c+1].
class RTQPImage : public QPSingleList {
 public:
  [[nodiscard]] std::unique_ptr<LayeredDepthImage> NewEmpty() const override;

  [[nodiscard]] int SampleCount(int row, int column) const override;
  bool PixelDepthRange(int row, int column, float& near, float& far) const override;
  void RowDepthRanges(int row, float* near, float* far) const override;
  bool CheckArrays(std::string& reason) const override;

  // Index of the first sample of pixel (row, column).
  [[nodiscard]] std::int64_t FirstSample(int row, int column) const {
    return RowStart()[row] +
           PixelIndex()[static_cast<std::int64_t>(row) * (header.width + 1) + column];
  }
};

// Block layout: the arrays live inside one page-aligned body buffer, used in place.
class RTFFQPImage : public BlockImage<RTQPImage> {
 public:
  [[nodiscard]] std::unique_ptr<LayeredDepthImage> NewEmpty() const override;
};

}  // namespace tav
