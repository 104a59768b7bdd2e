/*
 * Answers per-pixel questions for CP images from per-row sample starts and 8-bit per-pixel counts.
 * A pixel's first sample is its row start plus the counts before it in the row. Per-pixel queries
 * therefore walk the row, while RowDepthRanges walks it once for all pixels. Prepare runs the
 * steps in a fixed order: viewport, then bin midpoints lowered by 1, then the eye-space bin table
 * built from them, then the depth-range scan. CheckArrays checks the index and bins of an image
 * against its header.
 */
#include "image/CPImage.h"

#include <algorithm>

#include "image/IndexChecks.h"

namespace tav {

std::unique_ptr<LayeredDepthImage> RTCPImage::NewEmpty() const {
  return std::make_unique<RTCPImage>();
}

// Absent arrays or a pixel out of range answer 0. Row r's counts start at entry r × (width + 1):
// with width 4, row 2 starts at entry 10.
int RTCPImage::SampleCount(int row, int column) const {
  if (PixelIndex() == nullptr || row < 0 || row >= header.height || column < 0 ||
      column >= header.width)
    return 0;
  return PixelIndex()[static_cast<std::int64_t>(row) * (header.width + 1) + column];
}

// Nothing is checked here. With a row start of 100 and counts 3, 0, 2 before column 3, the first
// sample is 105.
std::int64_t RTCPImage::FirstSample(int row, int column) const {
  const std::uint8_t* counts = PixelIndex() + static_cast<std::int64_t>(row) * (header.width + 1);
  std::int64_t first = RowStart()[row];
  for (int c = 0; c < column; ++c) first += counts[c];
  return first;
}

bool RTCPImage::PixelDepthRange(int row, int column, float& near, float& far) const {
  const int count = SampleCount(row, column);
  if (count <= 0) return false;
  const CPSample* sample = Samples() + FirstSample(row, column);
  // The starting bounds 1 and -1 are the empty-pixel values that RowDepthRanges writes.
  float lo = 1.0f, hi = -1.0f;
  for (int i = 0; i < count; ++i) {
    const float z = binMidpoints[sample[i].Bin()];
    lo = std::min(lo, z);
    hi = std::max(hi, z);
  }
  near = lo;
  far = hi;
  return true;
}

void RTCPImage::ComputeBinMidpoints() {
  // The base midpoints come first, then each bin is lowered by 1. binCount is clamped to the table
  // size, so a header with a bad count cannot index past the table.
  LayeredDepthImage::ComputeBinMidpoints();
  const int count = std::clamp(header.binCount, 0, kBinTableSize);
  for (int i = 0; i < count; ++i) binMidpoints[i] -= 1.0f;
}

void RTCPImage::ComputeBinTable() {
  const float n = header.captureCamera.near;
  const float f = header.captureCamera.far;
  const int count = std::clamp(header.binCount, 0, kBinTableSize);
  // This reads binMidpoints, so it must run after ComputeBinMidpoints.
  for (int i = 0; i < count; ++i) binTable[i] = NdcToPerspectiveDepth(binMidpoints[i], n, f);
}

void RTCPImage::Prepare() {
  SetUpReferenceViewport();
  ComputeBinMidpoints();
  ComputeBinTable();
  ScanDepthRanges();
}

void RTCPImage::RowDepthRanges(int row, float* near, float* far) const {
  const int width = header.width;
  // Every pixel starts empty (near 1 > far -1), and that is also the answer for absent arrays or a
  // row out of range.
  std::fill(near, near + width, 1.0f);
  std::fill(far, far + width, -1.0f);
  if (RowStart() == nullptr || row < 0 || row >= header.height) return;
  const std::uint8_t* counts = PixelIndex() + static_cast<std::int64_t>(row) * (width + 1);
  const CPSample* sample = Samples() + RowStart()[row];
  for (int column = 0; column < width; ++column) {
    float lo = 1.0f, hi = -1.0f;
    // `sample` keeps advancing across pixels, since each pixel's samples follow those of the pixel
    // before it.
    for (int i = counts[column]; i > 0; --i, ++sample) {
      const float z = binMidpoints[sample->Bin()];
      lo = std::min(lo, z);
      hi = std::max(hi, z);
    }
    near[column] = lo;
    far[column] = hi;
  }
}

bool RTCPImage::CheckArrays(std::string& reason) const {
  if (RowStart() == nullptr) {
    reason = "no arrays";
    return false;
  }
  // The row starts are checked against height and the sample total first, and the per-row
  // differences below rely on them.
  if (!CheckRowStarts(RowStart(), header.height, TotalSamples(), "", reason)) return false;
  const int width = header.width;
  for (int row = 0; row < header.height; ++row) {
    const std::uint8_t* counts = PixelIndex() + static_cast<std::int64_t>(row) * (width + 1);
    std::int64_t sum = 0;
    for (int c = 0; c < width; ++c) sum += counts[c];
    // The row's width counts, leaving out the stored extra entry, must add up to exactly the
    // difference of its starts, taken in 64 bits. Counts 3, 0 and 2 need starts such as 100 and
    // 105.
    const std::int64_t rowTotal = std::int64_t{RowStart()[row + 1]} - RowStart()[row];
    if (sum != rowTotal) {
      reason = FormatString("pixel counts of row %d add up to %lld, not the row's %lld samples",
                            row, static_cast<long long>(sum), static_cast<long long>(rowTotal));
      return false;
    }
  }
  const auto bins = static_cast<std::uint32_t>(header.binCount);
  // Every sample's bin must be below binCount, the number of bins the tables are built for.
  for (std::int64_t i = 0; i < TotalSamples(); ++i) {
    if (Samples()[i].Bin() >= bins) {
      reason = FormatString("sample %lld has bin %u but the image has %u bins",
                            static_cast<long long>(i), Samples()[i].Bin(), bins);
      return false;
    }
  }
  return true;
}

std::unique_ptr<LayeredDepthImage> RTFFCPImage::NewEmpty() const {
  return std::make_unique<RTFFCPImage>();
}

}  // namespace tav
