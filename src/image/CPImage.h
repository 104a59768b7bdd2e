// The CP kind: 4-byte samples (colour and depth bin) indexed by per-row starts and per-pixel
// 8-bit counts, in the stream layout (RTCPImage) and the block layout (RTFFCPImage).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/BlockStorage.h"
#include "image/DepthSample.h"
#include "image/LayeredDepthImage.h"

namespace tav {

class RTCPImage : public LayeredDepthImage {
 public:
  [[nodiscard]] PixelType Kind() const override { return PixelType::CP; }
  [[nodiscard]] ContainerType Container() const override { return ContainerType::RT; }
  [[nodiscard]] std::unique_ptr<LayeredDepthImage> NewEmpty() const override;

  bool ReadBody(InputStream& in) override;
  bool WriteBody(OutputStream& out) const override;
  [[nodiscard]] int SampleCount(int row, int column) const override;
  bool Allocate(int width, int height, int listCount, const std::int32_t* counts) override;
  bool AllocateFromHeader() override;
  // Over the bin midpoints (normalised depths) of the pixel's samples.
  bool PixelDepthRange(int row, int column, float& near, float& far) const override;
  // CP midpoints are depths: the plain midpoint minus 1.
  void ComputeBinMidpoints() override;
  // binTable[i]: eye-space depth of bin i for the capture camera's near and far.
  void ComputeBinTable() override;
  // The bin tables come before the culler's row ranges, which use the midpoints.
  void Prepare() override;
  bool CopyArraysFrom(const LayeredDepthImage& other) override;
  bool CheckArrays(std::string& reason) const override;

  [[nodiscard]] const std::int32_t* RowStart() const { return rowStart_; }
  [[nodiscard]] std::int32_t* RowStart() { return rowStart_; }
  // pixelIndex: height rows of width + 1 per-pixel sample counts (the last entry of a row is
  // stored but unused); a pixel's first sample is rowStart[r] plus the counts before it.
  [[nodiscard]] const std::uint8_t* PixelIndex() const { return pixelIndex_; }
  [[nodiscard]] std::uint8_t* PixelIndex() { return pixelIndex_; }
  [[nodiscard]] const CPSample* Samples() const { return samples_; }
  [[nodiscard]] CPSample* Samples() { return samples_; }
  [[nodiscard]] std::int64_t TotalSamples() const { return sampleTotal_; }
  [[nodiscard]] std::span<const CPSample> SampleSpan() const {
    return {samples_, static_cast<std::size_t>(sampleTotal_)};
  }
  // Index of the first sample of pixel (row, column): walks the row's counts.
  [[nodiscard]] std::int64_t FirstSample(int row, int column) const;

 protected:
  bool BodyLayoutFor(const DepthImageHeader& h, BodyLayout& layout,
                     std::string& reason) const override;
  void AdoptLoaded(LayeredDepthImage&& loaded) override;
  virtual bool AllocateArrays(int width, int height, std::int64_t samples);
  void PointArrays(std::int32_t* rowStart, std::uint8_t* pixelIndex, CPSample* samples,
                   std::int64_t count);

 private:
  std::vector<std::int32_t> rowStartStorage_;
  std::vector<std::uint8_t> pixelIndexStorage_;
  std::vector<CPSample> sampleStorage_;
  std::int32_t* rowStart_ = nullptr;
  std::uint8_t* pixelIndex_ = nullptr;
  CPSample* samples_ = nullptr;
  std::int64_t sampleTotal_ = 0;
};

class RTFFCPImage : public RTCPImage {
 public:
  [[nodiscard]] ContainerType Container() const override { return ContainerType::RTFF; }
  [[nodiscard]] std::unique_ptr<LayeredDepthImage> NewEmpty() const override;
  bool Save(const std::filesystem::path& path) const override;

  [[nodiscard]] const BlockStorage& Blocks() const { return blocks_; }

 protected:
  void AdoptLoaded(LayeredDepthImage&& loaded) override;
  bool AllocateArrays(int width, int height, std::int64_t samples) override;
  bool LoadFresh(const std::filesystem::path& path, std::string& reason) override;

 private:
  void PointIntoBody(int width, int height, std::int64_t samples);
  BlockStorage blocks_;
};

}  // namespace tav
