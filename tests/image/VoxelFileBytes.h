// Voxel files built byte by byte for tests, most significant byte first.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

namespace tav::testing {

// Appends fields in the order the voxel format expects. Every call returns the builder, so a whole
// file is written as one chain.
class VoxelBytes {
 public:
  VoxelBytes& Int(std::int32_t v) { return Word(static_cast<std::uint32_t>(v)); }
  VoxelBytes& Float(float v) { return Word(std::bit_cast<std::uint32_t>(v)); }
  VoxelBytes& Header(std::int32_t lineCount, float pixelWidth) {
    return Int(lineCount).Float(pixelWidth);
  }
  VoxelBytes& Run(std::int32_t x, std::int32_t y, std::int32_t count) {
    return Int(x).Int(y).Int(count);
  }
  // Each record is seven bytes: a four-byte depth followed by one byte each for red, green and
  // blue.
  VoxelBytes& Record(float depth, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Float(depth);
    bytes_ += static_cast<char>(r);
    bytes_ += static_cast<char>(g);
    bytes_ += static_cast<char>(b);
    return *this;
  }
  // Appends identical filler records, for tests where only the number of records matters.
  VoxelBytes& Records(int count) {
    for (int i = 0; i < count; ++i) Record(0.0f, 1, 2, 3);
    return *this;
  }
  // Drops the last bytes to make a truncated file. The count must not exceed the current size.
  VoxelBytes& Cut(std::size_t bytes) {
    bytes_.resize(bytes_.size() - bytes);
    return *this;
  }
  [[nodiscard]] const std::string& Bytes() const { return bytes_; }

 private:
  // Shifts of 24, 16, 8 and 0 put the most significant byte first.
  VoxelBytes& Word(std::uint32_t w) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_ += static_cast<char>(w >> shift & 0xFF);
    return *this;
  }
  std::string bytes_;
};

}  // namespace tav::testing
