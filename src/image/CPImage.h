// The CP kind: 4-byte samples (colour and depth bin) indexed by per-row starts and per-pixel
// 8-bit counts, in the stream layout (RTCPImage) and the block layout (RTFFCPImage).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/BlockImage.h"
#include "image/SingleListImage.h"

namespace tav {

// pixelIndex: height rows of width + 1 per-pixel sample counts (the last entry of a row is
// stored but unused); a pixel's first sample is rowStart[r] plus the counts before it.
class RTCPImage : public CPSingleList {
 public:
  [[nodiscard]] std::unique_ptr<LayeredDepthImage> NewEmpty() const override;

  [[nodiscard]] int SampleCount(int row, int column) const override;
  // Over the bin midpoints (normalised depths) of the pixel's samples.
  bool PixelDepthRange(int row, int column, float& near, float& far) const override;
  // CP midpoints are depths: the plain midpoint minus 1.
  void ComputeBinMidpoints() override;
  // binTable[i]: eye-space depth of bin i for the capture camera's near and far.
  void ComputeBinTable() override;
  // The bin tables come before the depth-range scan, which uses the midpoints.
  void Prepare() override;
  // One walk along the row's counts (asking each pixel would walk the row up to it).
  void RowDepthRanges(int row, float* near, float* far) const override;
  bool CheckArrays(std::string& reason) const override;

  // Index of the first sample of pixel (row, column): walks the row's counts.
  [[nodiscard]] std::int64_t FirstSample(int row, int column) const;
};

class RTFFCPImage : public BlockImage<RTCPImage> {
 public:
  [[nodiscard]] std::unique_ptr<LayeredDepthImage> NewEmpty() const override;
};

}  // namespace tav
