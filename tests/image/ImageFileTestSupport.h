// Helpers shared by the depth-image file tests: reading and patching fixture files, and
// comparing two images array by array.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/CPImage.h"
#include "image/DepthImageHeader.h"
#include "image/MRQPImage.h"
#include "image/QPImage.h"

namespace tav::testing {

// Reads the whole file as bytes. A path that cannot be opened gives an empty vector.
inline std::vector<char> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates first, so a shorter byte vector does not leave a tail of the old file.
inline void WriteBytes(const std::filesystem::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A failed ASSERT_LE returns from Poke only: the bytes stay unchanged and the calling test goes
// on, with the failure recorded.
template <class T>
void Poke(std::vector<char>& bytes, std::size_t offset, T value) {
  ASSERT_LE(offset + sizeof(T), bytes.size());
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Does no bounds check. Callers check the size first, as the tests do with ASSERT_EQ on the file
// size before peeking. Bytes are read in host order through memcpy, so unaligned offsets work.
template <class T>
T Peek(const std::vector<char>& bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Comparing the encoded bytes covers exactly the stored header fields and nothing in the in-memory
// struct beyond them.
inline std::vector<char> EncodedHeader(const DepthImageHeader& header) {
  std::array<std::byte, DepthImageHeader::kStoredSize> bytes;
  EncodeHeader(header, bytes);
  const char* begin = reinterpret_cast<const char*>(bytes.data());
  return {begin, begin + bytes.size()};
}

// True when both images have the same header bytes (magic aside) and the same arrays.
inline ::testing::AssertionResult SameImage(const LayeredDepthImage& a,
                                            const LayeredDepthImage& b) {
  // Zeroing the magic and container type lets a converted image, or one with a patched magic,
  // match its source.
  DepthImageHeader ha = a.header, hb = b.header;
  ha.magic = hb.magic = 0;
  ha.containerType = hb.containerType = 0;
  if (EncodedHeader(ha) != EncodedHeader(hb)) return ::testing::AssertionFailure() << "headers";
  if (a.Kind() != b.Kind()) return ::testing::AssertionFailure() << "kinds";
  const std::size_t h = static_cast<std::size_t>(a.Height());
  const std::size_t w = static_cast<std::size_t>(a.Width());
  // Zero-length arrays skip memcmp, so the pointers of empty arrays are never passed to it.
  auto same = [](const void* x, const void* y, std::size_t bytes) {
    return bytes == 0 || std::memcmp(x, y, bytes) == 0;
  };
  bool equal = true;
  // The QP sizes are 4-byte row starts (h + 1 of them), 2-byte pixel indices (h x (w + 1)) and
  // 8-byte samples. For 2x1 with 3 samples that is 8, 6 and 24 bytes.
  if (a.Kind() == PixelType::QP) {
    const auto& qa = static_cast<const RTQPImage&>(a);
    const auto& qb = static_cast<const RTQPImage&>(b);
    equal = qa.TotalSamples() == qb.TotalSamples() &&
            same(qa.RowStart(), qb.RowStart(), 4 * (h + 1)) &&
            same(qa.PixelIndex(), qb.PixelIndex(), 2 * h * (w + 1)) &&
            same(qa.Samples(), qb.Samples(), 8 * qa.TotalSamples());
  } else if (a.Kind() == PixelType::CP) {
    const auto& ca = static_cast<const RTCPImage&>(a);
    const auto& cb = static_cast<const RTCPImage&>(b);
    equal = ca.TotalSamples() == cb.TotalSamples() &&
            same(ca.RowStart(), cb.RowStart(), 4 * (h + 1)) &&
            same(ca.PixelIndex(), cb.PixelIndex(), h * (w + 1)) &&
            same(ca.Samples(), cb.Samples(), 4 * ca.TotalSamples());
  } else {
    const auto& ma = static_cast<const RTMRQPImage&>(a);
    const auto& mb = static_cast<const RTMRQPImage&>(b);
    // All four list lengths must match before any array is compared.
    for (int list = 0; list < 4; ++list)
      equal = equal && ma.ListLength(list) == mb.ListLength(list);
    // Only the first three lists carry row and pixel indices. List 3, the colours, is compared as
    // a flat array below.
    for (int list = 0; equal && list < 3; ++list)
      equal = same(ma.RowStart(list), mb.RowStart(list), 4 * (h + 1)) &&
              same(ma.PixelIndex(list), mb.PixelIndex(list), 2 * h * (w + 1));
    equal = equal && same(ma.Geometry(), mb.Geometry(), 8 * ma.ListLength(0)) &&
            same(ma.Texels4x4(), mb.Texels4x4(), 4 * ma.ListLength(1)) &&
            same(ma.Texels2x2(), mb.Texels2x2(), 4 * ma.ListLength(2)) &&
            same(ma.Colours(), mb.Colours(), 4 * ma.ListLength(3));
  }
  if (!equal) return ::testing::AssertionFailure() << "arrays differ";
  return ::testing::AssertionSuccess();
}

}  // namespace tav::testing
