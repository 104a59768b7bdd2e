/*
 * Answers per-pixel questions for the QP stream layout from its three arrays. A pixel's sample
 * count is the difference of two neighbouring entries of its row in pixelIndex, and its samples
 * begin at FirstSample. A pixel out of range, or an image without arrays, counts as empty, and an
 * empty pixel gets the inverted depth range near 1, far -1. CheckArrays first checks the row
 * starts against the sample total, then the pixel offsets against the row starts.
 */
#include "image/QPImage.h"

#include <algorithm>

#include "image/IndexChecks.h"
#include "image/PixelRangeScan.h"

namespace tav {

std::unique_ptr<LayeredDepthImage> RTQPImage::NewEmpty() const {
  return std::make_unique<RTQPImage>();
}

int RTQPImage::SampleCount(int row, int column) const {
  if (PixelIndex() == nullptr || row < 0 || row >= header.height || column < 0 ||
      column >= header.width)
    return 0;
  // Each row holds width + 1 entries, so in a 4-wide image row 2 starts at entry 10.
  const std::uint16_t* p = PixelIndex() + static_cast<std::int64_t>(row) * (header.width + 1);
  return p[column + 1] - p[column];
}

bool RTQPImage::PixelDepthRange(int row, int column, float& near, float& far) const {
  const int count = SampleCount(row, column);
  if (count <= 0) return false;
  const QPSample* sample = Samples() + FirstSample(row, column);
  // Starts from the same inverted range 1..-1 that RowDepthRanges gives to empty pixels.
  float lo = 1.0f, hi = -1.0f;
  for (int i = 0; i < count; ++i) {
    const float z = sample[i].Depth();
    lo = std::min(lo, z);
    hi = std::max(hi, z);
  }
  near = lo;
  far = hi;
  return true;
}

void RTQPImage::RowDepthRanges(int row, float* near, float* far) const {
  const int width = header.width;
  if (PixelIndex() == nullptr || row < 0 || row >= header.height) {
    std::fill(near, near + width, 1.0f);
    std::fill(far, far + width, -1.0f);
    return;
  }
  const std::uint16_t* index = PixelIndex() + static_cast<std::int64_t>(row) * (width + 1);
  const QPSample* samples = Samples() + RowStart()[row];
  ScanPixelDepthRanges(index, samples, width, near, far);
}

bool RTQPImage::CheckArrays(std::string& reason) const {
  if (RowStart() == nullptr) {
    reason = "no arrays";
    return false;
  }
  return CheckRowStarts(RowStart(), header.height, TotalSamples(), "", reason) &&
         CheckPixelOffsets(RowStart(), PixelIndex(), header.width, header.height, "", reason);
}

std::unique_ptr<LayeredDepthImage> RTFFQPImage::NewEmpty() const {
  return std::make_unique<RTFFQPImage>();
}

}  // namespace tav
