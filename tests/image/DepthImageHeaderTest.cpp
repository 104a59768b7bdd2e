/*
 * Checks that the depth image header's stored form decodes and re-encodes every word in place,
 * that each field sits at its stored byte offset, that a new header starts with the expected
 * defaults, and that container and pixel type names and codes convert both ways. The two byte
 * tests fill a stored header with distinct words, decode it, and then either encode it back for a
 * whole-buffer comparison or compare each decoded field's bits with the word at its offset.
 */
#include "image/DepthImageHeader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "image/ImageTypes.h"

namespace tav {
namespace {

using Bytes = std::array<std::byte, DepthImageHeader::kStoredSize>;

// Every 32-bit word distinct (word i holds 0x01000000 + i), so a field read from or written to
// the wrong place cannot go unnoticed.
Bytes DistinctWords() {
  // Filled whole words at a time, so every byte of a size that is a multiple of 4 is set.
  Bytes bytes;
  for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
    const std::uint32_t word = 0x01000000u + static_cast<std::uint32_t>(i);
    std::memcpy(bytes.data() + 4 * i, &word, 4);
  }
  return bytes;
}

// memcpy reads a word at any byte offset without alignment or aliasing trouble.
std::uint32_t Word(const Bytes& bytes, std::size_t offset) {
  std::uint32_t word;
  std::memcpy(&word, bytes.data() + offset, 4);
  return word;
}

template <class T>
std::uint32_t Bits(T value) {
  // Gives a float field's raw bits, so float and integer fields compare alike with the stored
  // word; a type that is not 4 bytes will not compile.
  return std::bit_cast<std::uint32_t>(value);
}

TEST(DepthImageHeader, EveryStoredWordRoundTrips) {
  const Bytes stored = DistinctWords();
  Bytes rewritten{};
  // Starts zeroed, so any word the encoder skips is left as zero and fails the comparison.
  EncodeHeader(DecodeHeader(stored), rewritten);
  EXPECT_EQ(std::memcmp(stored.data(), rewritten.data(), stored.size()), 0);
}

TEST(DepthImageHeader, FieldsSitAtTheirStoredOffsets) {
  const Bytes stored = DistinctWords();
  const DepthImageHeader h = DecodeHeader(stored);
  // Each pair is a decoded field's bits and its expected byte offset: stats at 44, capture camera
  // at 164, view record at 340; binBounds[2048] sits at 8888, just before the kind parameters at
  // 8892.
  const std::pair<std::uint32_t, std::size_t> cases[] = {
      {Bits(h.magic), 0},
      {Bits(h.containerType), 4},
      {Bits(h.pixelType), 8},
      {Bits(h.width), 12},
      {Bits(h.height), 16},
      {Bits(h.sampleCount), 20},
      {Bits(h.reservedWords[0]), 24},
      {Bits(h.reservedWords[3]), 36},
      {Bits(h.unitTableLog2), 40},
      {Bits(h.stats.rays), 44},
      {Bits(h.stats.writeSeconds), 44 + 52},
      {Bits(h.stats.depthComplexityMinimum), 44 + 56},
      {Bits(h.stats.maximumZ), 44 + 84},
      {Bits(h.reservedFloat), 132},
      {Bits(h.reservedWord34), 136},
      {Bits(h.vectorA.x), 140},
      {Bits(h.vectorB.z), 160},
      {Bits(h.captureCamera.projection.m[0]), 164},
      {Bits(h.captureCamera.viewport.m[0]), 164 + 64},
      {Bits(h.captureCamera.pos.x), 164 + 128},
      {Bits(h.captureCamera.fov), 164 + 172},
      {Bits(h.viewRecord.Viewport.m[0]), 340},
      {Bits(h.viewRecord.bi.x), 340 + 292},
      {Bits(h.viewRecord.clip_far), 340 + 340},
      {Bits(h.viewRecord.yres), 340 + 348},
      {Bits(h.binCount), 692},
      {Bits(h.binBounds[0]), 696},
      {Bits(h.binBounds[2048]), 696 + 4 * 2048},
      {Bits(h.kindParams[0]), 8892},
      {Bits(h.kindParams[1023]), 8892 + 4 * 1023},
  };
  for (const auto& [value, offset] : cases)
    EXPECT_EQ(value, Word(stored, offset)) << "field at offset " << offset;
}

// A default-constructed header holds these values before any decode.
TEST(DepthImageHeader, NewHeaderDefaults) {
  DepthImageHeader h;
  EXPECT_EQ(h.magic, 0);
  EXPECT_EQ(h.Container(), ContainerType::RT);
  EXPECT_EQ(h.Pixel(), PixelType::CP);
  EXPECT_EQ(h.reservedFloat, 100000000.0f);
  EXPECT_EQ(h.stats.minimumDistance, 10000000.0f);
  EXPECT_EQ(h.stats.minimumZ, 10000000.0f);
  EXPECT_EQ(h.stats.maximumZ, 0.0f);
  EXPECT_EQ(h.captureCamera.projection, Matrix4::Identity());
  EXPECT_EQ(h.viewRecord.Affine, Matrix4::Identity());
}

TEST(ImageTypes, NamesAndCodes) {
  const std::pair<ContainerType, const char*> containers[] = {
      {ContainerType::FAT, "FAT"},     {ContainerType::RT, "RT"},
      {ContainerType::RTFF, "RTFF"},   {ContainerType::RTPyramid, "RTPyramid"},
      {ContainerType::RTSet, "RTSet"}, {ContainerType::RTQuad, "RTQuad"},
      {ContainerType::MOVIE, "MOVIE"}, {ContainerType::tavtError, "tavtError"}};
  for (const auto& [type, name] : containers) {
    EXPECT_EQ(ContainerTypeName(type), name);
    EXPECT_EQ(ContainerTypeFromName(name), type);
  }
  const char* pixels[] = {"FP",   "HP",         "QP",         "CP",    "MRFP",    "MRHP",
                          "MRQP", "MRHPHeader", "MRQPHeader", "Voxel", "dptError"};
  // Codes 0 to 10 follow the order of the names array, and each converts both ways.
  for (int code = 0; code < 11; ++code) {
    EXPECT_EQ(PixelTypeName(PixelTypeFromCode(code)), pixels[code]);
    EXPECT_EQ(static_cast<int>(PixelTypeFromName(pixels[code])), code);
  }
  // Unknown codes and names map to the error codes.
  EXPECT_EQ(ContainerTypeFromCode(8), ContainerType::tavtError);
  EXPECT_EQ(ContainerTypeFromCode(-1), ContainerType::tavtError);
  EXPECT_EQ(PixelTypeFromCode(11), PixelType::dptError);
  EXPECT_EQ(PixelTypeFromName("qp"), PixelType::dptError);
  EXPECT_EQ(ContainerTypeName(static_cast<ContainerType>(99)), "tavtError");
}

}  // namespace
}  // namespace tav
