// The QP kind: 8-byte samples indexed by per-row starts and per-pixel 16-bit offsets, in the
// stream layout (RTQPImage) and the 64 KiB block layout (RTFFQPImage).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/BlockStorage.h"
#include "image/DepthSample.h"
#include "image/LayeredDepthImage.h"

namespace tav {

class RTQPImage : public LayeredDepthImage {
 public:
  [[nodiscard]] PixelType Kind() const override { return PixelType::QP; }
  [[nodiscard]] ContainerType Container() const override { return ContainerType::RT; }
  [[nodiscard]] std::unique_ptr<LayeredDepthImage> NewEmpty() const override;

  bool ReadBody(InputStream& in) override;
  bool WriteBody(OutputStream& out) const override;
  [[nodiscard]] int SampleCount(int row, int column) const override;
  bool Allocate(int width, int height, int listCount, const std::int32_t* counts) override;
  bool AllocateFromHeader() override;
  bool PixelDepthRange(int row, int column, float& near, float& far) const override;
  bool CopyArraysFrom(const LayeredDepthImage& other) override;
  bool CheckArrays(std::string& reason) const override;

  // rowStart: height + 1 entries; rowStart[r] is the first sample of row r, the last entry
  // the total.
  [[nodiscard]] const std::int32_t* RowStart() const { return rowStart_; }
  [[nodiscard]] std::int32_t* RowStart() { return rowStart_; }
  // pixelIndex: height rows of width + 1 cumulative offsets within the row; the samples of
  // pixel (r, c) are rowStart[r] + pixelIndex[r(W+1)+c] up to rowStart[r] + pixelIndex[r(W+1)+c+1].
  [[nodiscard]] const std::uint16_t* PixelIndex() const { return pixelIndex_; }
  [[nodiscard]] std::uint16_t* PixelIndex() { return pixelIndex_; }
  [[nodiscard]] const QPSample* Samples() const { return samples_; }
  [[nodiscard]] QPSample* Samples() { return samples_; }
  [[nodiscard]] std::int64_t TotalSamples() const { return sampleTotal_; }
  [[nodiscard]] std::span<const QPSample> SampleSpan() const {
    return {samples_, static_cast<std::size_t>(sampleTotal_)};
  }
  // Index of the first sample of pixel (row, column).
  [[nodiscard]] std::int64_t FirstSample(int row, int column) const {
    return rowStart_[row] +
           pixelIndex_[static_cast<std::int64_t>(row) * (header.width + 1) + column];
  }

 protected:
  bool BodyLayoutFor(const DepthImageHeader& h, BodyLayout& layout,
                     std::string& reason) const override;
  void AdoptLoaded(LayeredDepthImage&& loaded) override;
  // Provides zeroed storage for the arrays and points them into it.
  virtual bool AllocateArrays(int width, int height, std::int64_t samples);
  void PointArrays(std::int32_t* rowStart, std::uint16_t* pixelIndex, QPSample* samples,
                   std::int64_t count);

 private:
  std::vector<std::int32_t> rowStartStorage_;
  std::vector<std::uint16_t> pixelIndexStorage_;
  std::vector<QPSample> sampleStorage_;
  std::int32_t* rowStart_ = nullptr;
  std::uint16_t* pixelIndex_ = nullptr;
  QPSample* samples_ = nullptr;
  std::int64_t sampleTotal_ = 0;
};

// Block layout: the arrays live inside one page-aligned body buffer, used in place.
class RTFFQPImage : public RTQPImage {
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
