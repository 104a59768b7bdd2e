// The MRQP kind: list A of 8-byte geometry records with coverage masks, list B of 4x4 texels,
// list C of 2x2 texels and list D of one colour per record. A, B and C each have their own
// rowStart/pixelIndex pair (signed 16-bit offsets); D is indexed like A. The list lengths are
// the header's kindParams[0..3].
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image/ArrayStorage.h"
#include "image/BlockImage.h"
#include "image/DepthSample.h"
#include "image/LayeredDepthImage.h"

namespace tav {

enum MRQPList : int { kGeometryList = 0, kTexel4x4List = 1, kTexel2x2List = 2, kColourList = 3 };

class RTMRQPImage : public LayeredDepthImage {
 public:
  static constexpr int kListCount = 4;
  static constexpr int kIndexedLists = 3;  // A, B, C; D follows A
  // The lengths of lists A, B, C and D.
  using Lengths = std::array<std::int64_t, kListCount>;

  [[nodiscard]] PixelType Kind() const override { return PixelType::MRQP; }
  [[nodiscard]] ContainerType Container() const override { return ContainerType::RT; }
  [[nodiscard]] std::unique_ptr<LayeredDepthImage> NewEmpty() const override;

  bool ReadBody(InputStream& in) override;
  bool WriteBody(OutputStream& out) const override;
  // Geometry records of the pixel.
  [[nodiscard]] int SampleCount(int row, int column) const override;
  // counts: the four list lengths A, B, C, D (D must equal A).
  bool Allocate(int width, int height, int listCount, const std::int32_t* counts) override;
  bool AllocateFromHeader() override;
  bool PixelDepthRange(int row, int column, float& near, float& far) const override;
  void RowDepthRanges(int row, float* near, float* far) const override;
  bool CopyArraysFrom(const LayeredDepthImage& other) override;
  bool CheckArrays(std::string& reason) const override;

  // Index pair of list A, B or C (kGeometryList, kTexel4x4List, kTexel2x2List).
  [[nodiscard]] const std::int32_t* RowStart(int list) const { return rowStart_[list]; }
  [[nodiscard]] std::int32_t* RowStart(int list) { return rowStart_[list]; }
  [[nodiscard]] const std::int16_t* PixelIndex(int list) const { return pixelIndex_[list]; }
  [[nodiscard]] std::int16_t* PixelIndex(int list) { return pixelIndex_[list]; }
  [[nodiscard]] const MRQPGeometry* Geometry() const { return geometry_; }
  [[nodiscard]] MRQPGeometry* Geometry() { return geometry_; }
  [[nodiscard]] const std::uint32_t* Texels4x4() const { return texels4x4_; }
  [[nodiscard]] std::uint32_t* Texels4x4() { return texels4x4_; }
  [[nodiscard]] const std::uint32_t* Texels2x2() const { return texels2x2_; }
  [[nodiscard]] std::uint32_t* Texels2x2() { return texels2x2_; }
  [[nodiscard]] const std::uint32_t* Colours() const { return colours_; }
  [[nodiscard]] std::uint32_t* Colours() { return colours_; }
  // Length of list A, B, C or D.
  [[nodiscard]] std::int64_t ListLength(int list) const { return lengths_[list]; }
  // Index of the pixel's first element in list A, B or C.
  [[nodiscard]] std::int64_t FirstElement(int list, int row, int column) const {
    return rowStart_[list][row] +
           pixelIndex_[list][static_cast<std::int64_t>(row) * (header.width + 1) + column];
  }

 protected:
  bool BodyLayoutFor(const DepthImageHeader& h, BodyLayout& layout,
                     std::string& reason) const override;
  void AdoptLoaded(LayeredDepthImage&& loaded) override;
  virtual bool AllocateArrays(int width, int height, Lengths lengths);
  struct Pointers {
    std::array<std::int32_t*, 3> rowStart{};
    std::array<std::int16_t*, 3> pixelIndex{};
    MRQPGeometry* geometry = nullptr;
    std::uint32_t* texels4x4 = nullptr;
    std::uint32_t* texels2x2 = nullptr;
    std::uint32_t* colours = nullptr;
  };
  void PointArrays(const Pointers& pointers, const Lengths& lengths);

  // The block layout's side: the body a header's sizes need, and where the arrays sit in it.
  static BodyLayout LayoutOfLengths(int width, int height, const Lengths& lengths);
  static Lengths HeaderLengths(const DepthImageHeader& h);
  void PointIntoBody(std::byte* index, std::byte* lists, int width, int height,
                     const Lengths& lengths);

 private:
  std::array<ArrayStorage<std::int32_t>, 3> rowStartStorage_;
  std::array<ArrayStorage<std::int16_t>, 3> pixelIndexStorage_;
  ArrayStorage<MRQPGeometry> geometryStorage_;
  ArrayStorage<std::uint32_t> texels4x4Storage_;
  ArrayStorage<std::uint32_t> texels2x2Storage_;
  ArrayStorage<std::uint32_t> colourStorage_;
  std::array<std::int32_t*, 3> rowStart_{};
  std::array<std::int16_t*, 3> pixelIndex_{};
  MRQPGeometry* geometry_ = nullptr;
  std::uint32_t* texels4x4_ = nullptr;
  std::uint32_t* texels2x2_ = nullptr;
  std::uint32_t* colours_ = nullptr;
  Lengths lengths_{};
};

// Block layout. The three pixelIndex arrays are spaced by their exact size 2H(W+1), so every
// image can be stored without loss.
class RTFFMRQPImage : public BlockImage<RTMRQPImage> {
 public:
  [[nodiscard]] std::unique_ptr<LayeredDepthImage> NewEmpty() const override;
};

}  // namespace tav
