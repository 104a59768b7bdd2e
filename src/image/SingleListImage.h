// The storage and body I/O shared by the kinds with one sample list (QP and CP): per-row
// starts, one pixelIndex array of `Index` entries (height rows of width + 1) and the samples.
// The arrays live in vectors in the stream layout; the block layout points them into its body
// buffer instead (PointIntoBody). What the pixelIndex entries mean is the kind's own business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/ArrayStorage.h"
#include "image/BlockLayout.h"
#include "image/DepthSample.h"
#include "image/LayeredDepthImage.h"
#include "platform/MappedFile.h"

namespace tav {

using BodyLayoutOfSizes = BodyLayout (*)(std::int64_t width, std::int64_t height,
                                         std::int64_t samples);

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
class SingleListImage : public LayeredDepthImage {
 public:
  // What sizes the arrays besides width and height: the sample count.
  using Lengths = std::int64_t;

  [[nodiscard]] PixelType Kind() const override { return kKind; }
  [[nodiscard]] ContainerType Container() const override { return ContainerType::RT; }

  bool ReadBody(InputStream& in) override;
  bool WriteBody(OutputStream& out) const override;
  bool Allocate(int width, int height, int listCount, const std::int32_t* counts) override;
  bool AllocateFromHeader() override;
  bool CopyArraysFrom(const LayeredDepthImage& other) override;

  // rowStart: height + 1 entries; rowStart[r] is the first sample of row r, the last entry
  // the total.
  [[nodiscard]] const std::int32_t* RowStart() const { return rowStart_; }
  [[nodiscard]] std::int32_t* RowStart() { return rowStart_; }
  [[nodiscard]] const Index* PixelIndex() const { return pixelIndex_; }
  [[nodiscard]] Index* PixelIndex() { return pixelIndex_; }
  [[nodiscard]] const Sample* Samples() const { return samples_; }
  [[nodiscard]] Sample* Samples() { return samples_; }
  [[nodiscard]] std::int64_t TotalSamples() const { return sampleTotal_; }
  [[nodiscard]] bool MappedInPlace() const override {
    return !mapped_.empty() && sampleStorage_.empty();
  }

 protected:
  bool BodyLayoutFor(const DepthImageHeader& h, BodyLayout& layout,
                     std::string& reason) const override;
  void AdoptLoaded(LayeredDepthImage&& loaded) override;
  // A stream file is mapped read-only and its arrays used in place (no copy), the samples
  // copied out only where they lie misaligned in it; a file that cannot be mapped, or is not
  // well formed, is read as a stream.
  bool LoadFresh(const std::filesystem::path& path, std::string& reason) override;
  // Maps the file and points the arrays into it when it is a well-formed stream file of this
  // kind (samples that lie misaligned in it are copied into aligned storage), then checks and
  // prepares the image as a read would. False, leaving the image empty, for anything else:
  // the stream reader then reads the file and gives its reason.
  bool MapInPlace(const std::filesystem::path& path);
  // The `count` samples stored at `from` copied into the sample storage, in parts on the
  // worker threads; null when the memory cannot be had.
  Sample* CopySamples(const std::byte* from, std::int64_t count);
  // Provides zeroed storage for the arrays and points them into it.
  virtual bool AllocateArrays(int width, int height, Lengths samples);
  void PointArrays(std::int32_t* rowStart, Index* pixelIndex, Sample* samples, std::int64_t count);

  // The block layout's side: the body a header's sizes need, and where the arrays sit in it
  // (rowStart and pixelIndex packed from the start of the index region, the samples at the
  // start of the sample region).
  static BodyLayout LayoutOfLengths(int width, int height, Lengths samples) {
    return kLayoutOf(width, height, samples);
  }
  static Lengths HeaderLengths(const DepthImageHeader& h) { return h.sampleCount; }
  void PointIntoBody(std::byte* index, std::byte* samples, int width, int height, Lengths count);

 private:
  ArrayStorage<std::int32_t> rowStartStorage_;
  ArrayStorage<Index> pixelIndexStorage_;
  ArrayStorage<Sample> sampleStorage_;
  MappedFile mapped_;  // a file the arrays point into (read-only)
  std::int32_t* rowStart_ = nullptr;
  Index* pixelIndex_ = nullptr;
  Sample* samples_ = nullptr;
  std::int64_t sampleTotal_ = 0;
};

using QPSingleList = SingleListImage<QPSample, std::uint16_t, PixelType::QP, QPBodyLayout>;
using CPSingleList = SingleListImage<CPSample, std::uint8_t, PixelType::CP, CPBodyLayout>;

// Both are instantiated once, in SingleListImage.cpp.
extern template class SingleListImage<QPSample, std::uint16_t, PixelType::QP, QPBodyLayout>;
extern template class SingleListImage<CPSample, std::uint8_t, PixelType::CP, CPBodyLayout>;

}  // namespace tav
